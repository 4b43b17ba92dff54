/*
 * Copies the few settings a template decides and leaves the host's untouched. A setting added here
 * must also be marked as written in its property table, or a saved template loses it.
 */
#include "report_engine/template/report_options.h"

namespace report_engine {

void TrptPreviewOptions::assignTemplateOwned(const TrptPreviewOptions& other) {
    FOutlineVisible = other.FOutlineVisible;
    FOutlineWidth = other.FOutlineWidth;
    FOutlineExpand = other.FOutlineExpand;
    FPagesInCache = other.FPagesInCache;
    FThumbnailVisible = other.FThumbnailVisible;
}

void TrptEngineOptions::assignTemplateOwned(const TrptEngineOptions& other) {
    FConvertNulls = other.FConvertNulls;
    FZeroDivisionGivesZero = other.FZeroDivisionGivesZero;
    FDoublePass = other.FDoublePass;
}

}  // namespace report_engine
