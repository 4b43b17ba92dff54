#pragma once

// Everything the runtime layer offers, for callers that want it all.
#include "runtime/component.h"
#include "runtime/date_time.h"
#include "runtime/date_time_format.h"
#include "runtime/e_convert_error.h"
#include "runtime/error.h"
#include "runtime/format_settings.h"
#include "runtime/local_clock.h"
#include "runtime/persistent.h"
#include "runtime/string_list.h"
#include "runtime/sys_locale.h"
#include "runtime/types.h"
#include "runtime/unicode.h"
