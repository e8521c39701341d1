/* Lists the USB devices libusb sees as "BUS:ADDR VID:PID CONTROL", where CONTROL is libusb's result
 * for a vendor IN request to the opened device, and exits with their count. */
#include <libusb.h>
#include <stdio.h>

int main(void)
{
    libusb_context *context;
    if (libusb_init(&context) != 0)
        return 255;
    libusb_device **list;
    ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; i++) {
        struct libusb_device_descriptor descriptor;
        libusb_get_device_descriptor(list[i], &descriptor);
        int control = LIBUSB_ERROR_OTHER;
        libusb_device_handle *handle;
        if (libusb_open(list[i], &handle) == 0) {
            unsigned char reply[4];
            control = libusb_control_transfer(handle, 0xC0, 0x16, 0, 0, reply, sizeof reply, 1000);
            libusb_close(handle);
        }
        printf("%d:%d %04x:%04x %s\n", libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]),
               descriptor.idVendor, descriptor.idProduct, control < 0 ? libusb_error_name(control) : "answered");
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    libusb_exit(context);
    return count < 0 ? 255 : (int)count;
}
