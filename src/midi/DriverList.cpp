/*
 * Lists the drivers the port layer uses; here only the virtual one.
 */
#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"

namespace midi {

std::vector<Driver*> defaultDrivers() {
    std::vector<Driver*> list;
    list.push_back(&VirtualDriver::instance());
    return list;
}

}  // namespace midi
