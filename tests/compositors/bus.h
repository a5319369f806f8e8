// A connection to a private D-Bus bus through sd-bus, for the drivers that drive their compositor
// over D-Bus (KWin, GNOME Shell).
#pragma once

#include <systemd/sd-bus.h>

#include <string>

namespace compositors {

// A connection to the bus at the address, closed at the end of the object's life; get() is null
// when it could not be made.
class Bus {
public:
    explicit Bus(const std::string& address) {
        if (sd_bus_new(&bus_) < 0) return;
        if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
            sd_bus_negotiate_fds(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
            bus_ = sd_bus_flush_close_unref(bus_);
        }
    }
    ~Bus() { sd_bus_flush_close_unref(bus_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    sd_bus* get() const { return bus_; }

private:
    sd_bus* bus_ = nullptr;
};

}  // namespace compositors
