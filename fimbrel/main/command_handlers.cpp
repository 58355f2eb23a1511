// Where each area plugs in its command handlers and the services start-up
// needs. An empty entry is a command or service that is not part of this
// build yet: using it ends with an error that says so.
#include "main/command_handlers.h"

#include "main/options.h"
#include "report/msg.h"

const command_handlers_record command_handlers = {
    /* help */ help_command,
    /* version */ version_command,
    /* msgck */ msgck_command,
    /* scan */ nullptr,
    /* list */ nullptr,
    /* status */ nullptr,
    /* inquiry */ nullptr,
    /* update */ nullptr,
    /* autoupdate */ nullptr,
    /* updatealg_list */ nullptr,
    /* updatealg_attr */ nullptr,
    /* inick */ nullptr,
};

const frame_services_record frame_services = {
    /* findunique */ nullptr,
    /* pmatch */ nullptr,
    /* pmatch_file */ nullptr,
    /* prof_preload */ nullptr,
    /* prof_section */ nullptr,
    /* prof_value */ nullptr,
};
