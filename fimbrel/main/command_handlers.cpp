// Where each area plugs in its command handlers and the services start-up
// needs. An empty entry is a command or service that is not part of this
// build yet: using it ends with an error that says so.
#include "main/command_handlers.h"

#include "download/updatealg.h"
#include "main/device_commands.h"
#include "main/options.h"
#include "profile/devsection.h"
#include "profile/findfile.h"
#include "profile/inick.h"
#include "profile/pattern.h"
#include "profile/profile.h"
#include "report/msg.h"

const command_handlers_record command_handlers = {
    /* help */ help_command,
    /* version */ version_command,
    /* msgck */ msgck_command,
    /* scan */ scan_command,
    /* list */ list_command,
    /* status */ status_command,
    /* inquiry */ inquiry_command,
    /* update */ nullptr,
    /* autoupdate */ nullptr,
    /* updatealg_list */ updatealg_list_command,
    /* updatealg_attr */ updatealg_attr_command,
    /* inick */ inick_command,
};

const frame_services_record frame_services = {
    /* findunique */ findunique,
    /* pmatch */ pmatch,
    /* pmatch_file */ pmatch_file,
    /* prof_preload */ prof_preload,
    /* prof_section */ prof_section,
    /* prof_value */ prof_value,
};
