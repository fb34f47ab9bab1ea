// Any bytes as a driver file: the reader takes them or turns them down
// without reading past them, and what it takes is a driver initgraph can use
// as it is: modes whose colours the palette holds, numbered once each, and
// written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/drawing/driver_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    driver_file::Driver driver;
    if (!driver_file::parse(data, size, driver)) return 0;
    if (driver.modes.empty() || driver.modes.size() > driver_file::kMaxModes) std::abort();
    if (driver.palette.empty() || driver.palette.size() > driver_file::kMaxColours) std::abort();
    for (const driver_file::Mode& mode : driver.modes)
        if (mode.colours > driver.palette.size() || driver_file::find_mode(driver, mode.number) != &mode) std::abort();
    if (driver_file::encode(driver) != std::vector<uint8_t>(data, data + size)) std::abort();
    return 0;
}
