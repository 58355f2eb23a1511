// The caption of a device's tab in the property sheet: the family's prefix
// and, for most families, the serial number.
#pragma once

#include "util/TextBuffer.h"

class TapeDevice;

TextBuffer TabCaption(const TapeDevice& device);
