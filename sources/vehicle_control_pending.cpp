// Least bodies of the driving operations until the car model is built: a man never drives.
#include "core/log.h"
#include "man.h"

void VehicleControl::enterVehicle(MAN * /*man*/) { KLOG_DEBUG << "enterVehicle: no car model"; }

void VehicleControl::exitVehicle(MAN * /*man*/) { driving_ = false; }

void VehicleControl::controlWheels(MAN * /*man*/) {}
