#pragma once
// The libftdi and libusb calls the libftdi backend makes, as a table: the real libraries
// by default, a recording stand-in in the backend's tests, and a modelled converter in the
// benchmark. Only builds that have libftdi include this.

#include <ftdi.h>
#include <libusb.h>

struct LibftdiCalls {
    ftdi_context* (*ftdi_new)();
    void (*ftdi_free)(ftdi_context* ftdi);
    int (*ftdi_usb_find_all)(ftdi_context* ftdi, ftdi_device_list** list, int vendor,
                             int product);
    void (*ftdi_list_free)(ftdi_device_list** list);
    int (*ftdi_usb_get_strings)(ftdi_context* ftdi, libusb_device* dev, char* manufacturer,
                                int manufacturerLength, char* description,
                                int descriptionLength, char* serial, int serialLength);
    int (*ftdi_usb_open_dev)(ftdi_context* ftdi, libusb_device* dev);
    int (*ftdi_usb_close)(ftdi_context* ftdi);
    int (*ftdi_usb_reset)(ftdi_context* ftdi);
    int (*ftdi_read_data)(ftdi_context* ftdi, unsigned char* buffer, int size);
    int (*ftdi_write_data)(ftdi_context* ftdi, const unsigned char* buffer, int size);
    int (*ftdi_set_baudrate)(ftdi_context* ftdi, int baudRate);
    int (*ftdi_set_line_property)(ftdi_context* ftdi, ftdi_bits_type bits,
                                  ftdi_stopbits_type stopBits, ftdi_parity_type parity);
    int (*ftdi_setflowctrl)(ftdi_context* ftdi, int flowControl);
    int (*ftdi_setflowctrl_xonxoff)(ftdi_context* ftdi, unsigned char xon, unsigned char xoff);
    int (*ftdi_tciflush)(ftdi_context* ftdi);
    int (*ftdi_tcoflush)(ftdi_context* ftdi);
    int (*ftdi_tcioflush)(ftdi_context* ftdi);
    int (*ftdi_set_latency_timer)(ftdi_context* ftdi, unsigned char latency);
    int (*ftdi_get_latency_timer)(ftdi_context* ftdi, unsigned char* latency);
    int (*ftdi_set_event_char)(ftdi_context* ftdi, unsigned char eventChar,
                               unsigned char enable);
    const char* (*ftdi_get_error_string)(ftdi_context* ftdi);
    int (*libusb_get_device_descriptor)(libusb_device* dev, libusb_device_descriptor* descriptor);
    uint8_t (*libusb_get_bus_number)(libusb_device* dev);
    uint8_t (*libusb_get_device_address)(libusb_device* dev);
    // Asks the device for its configuration: LIBUSB_ERROR_NO_DEVICE once it is gone.
    int (*libusb_get_configuration)(libusb_device_handle* handle, int* configuration);
    // The backend's own reads: libusb hands over the bytes of a transfer that timed out
    // (in `transferred`), which libftdi 1.5's ftdi_read_data drops.
    int (*libusb_bulk_transfer)(libusb_device_handle* handle, unsigned char endpoint,
                                unsigned char* data, int length, int* transferred,
                                unsigned int timeout);
};

// nullptr restores the real libraries.
void Set_LibftdiCalls(const LibftdiCalls* calls);
const LibftdiCalls& Libftdi();
