/*
 * Gathers small writes and sends them together, on Flush or when the next write would not fit. A
 * gathered write is reported as fully written before it is sent, so bytes lost later show up only
 * in `dropped_` and in the status of a later flush.
 */
#include "serial/ftdi_write_gather.h"

#include <algorithm>

FT_STATUS FtdiWriteGather::Flush(const UsbSend& send)
{
    if (bytes_.empty())
        return FT_OK;
    const UsbTransferOutcome outcome = send(bytes_.data(), bytes_.size());
    dropped_ += bytes_.size() - std::min(outcome.taken, bytes_.size());
    bytes_.clear();
    return outcome.deviceGone ? FT_IO_ERROR : FT_OK;
}

FT_STATUS FtdiWriteGather::Write(const void* bytes, std::uint32_t count, std::uint32_t* written,
                                 const UsbSend& send)
{
    *written = 0;
    if (bytes_.size() + count > Capacity && Flush(send) != FT_OK)
        return FT_IO_ERROR;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    // The flush above has already emptied the buffer, so these bytes cannot overtake earlier ones.
    if (count > Capacity) {
        // More than a gather holds: straight out, reporting what the converter took.
        const UsbTransferOutcome outcome = send(first, count);
        if (outcome.deviceGone)
            return FT_IO_ERROR;
        *written = static_cast<std::uint32_t>(std::min<std::size_t>(outcome.taken, count));
        return FT_OK;
    }
    bytes_.insert(bytes_.end(), first, first + count);
    *written = count;
    return FT_OK;
}
