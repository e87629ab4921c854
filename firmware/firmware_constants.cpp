#include "transfer/firmware_payload.h"

// The tag the boot loader finds in the header block, and the version label the main window
// shows. Both are kept apart from the image: nothing reads them out of it.
const std::uint8_t FirmwareTag[4] = {'C', 'o', 'm', 'P'};
const char FirmwareVersion[9] = " FW-0112";
