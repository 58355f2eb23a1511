// Where each area plugs in the services start-up needs. An empty entry is a
// service that is not part of this build yet: using it ends with an error
// that says so.
#include "main/command_handlers.h"

#include "profile/devsection.h"
#include "profile/findfile.h"
#include "profile/pattern.h"
#include "profile/profile.h"

const frame_services_record frame_services = {
    /* findunique */ findunique,
    /* pmatch */ pmatch,
    /* pmatch_file */ pmatch_file,
    /* prof_preload */ prof_preload,
    /* prof_section */ prof_section,
    /* prof_value */ prof_value,
};
