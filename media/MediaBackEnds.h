// The media back ends this platform has, made by name. "WindowsMedia" (the default), "QuickTime" and
// "RealPlayer" are one GStreamer engine (GstMediaCtrl.h) registered under those names, each keeping
// what a caller can observe of its kind; "ShockwaveFlash" cannot be made: no Flash runtime exists
// here, so Flash items play on the default back end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "media/MediaCtrl.h"

// The back end of the name, or null when none of that name can be made.
std::unique_ptr<CMediaCtrl> CreateMediaBackEnd(const std::string& name);

// Tests replace the maker (null restores the real one).
using MediaBackEndMaker = std::function<std::unique_ptr<CMediaCtrl>(const std::string& name)>;
void SetMediaBackEndMaker(MediaBackEndMaker maker);
