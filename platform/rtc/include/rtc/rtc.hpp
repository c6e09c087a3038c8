// The WebRTC data-channel layer: everything a user of rtc:: includes.
#pragma once

#include "rtc/common.hpp"
#include "rtc/configuration.hpp"
#include "rtc/datachannel.hpp"
#include "rtc/description.hpp"
#include "rtc/peerconnection.hpp"
