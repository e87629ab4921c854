// The gather both direct-USB backends put in front of their USB writes: what leaves in which
// transfer when the gather is full, and what a failing transfer does to the caller.

#include <gtest/gtest.h>

#include <vector>

#include "serial/ftdi_write_gather.h"

namespace {

struct Transfers {
    std::vector<std::size_t> sizes;
    UsbTransferOutcome outcome{};  // what each transfer answers
    // Unless the converter is gone, each transfer takes all it is given.
    bool takeAll = true;

    UsbSend Send()
    {
        return [this](const std::uint8_t*, std::size_t count) {
            sizes.push_back(count);
            UsbTransferOutcome result = outcome;
            if (takeAll && !result.deviceGone)
                result.taken = count;
            return result;
        };
    }
};

// A full gather goes out as one transfer before the byte that would not fit; that byte
// starts the next one.
TEST(FtdiWriteGather, AFullGatherLeavesBeforeTheNextByte)
{
    Transfers usb;
    FtdiWriteGather gather;
    const std::uint8_t byte = 0x55;
    for (std::size_t i = 0; i <= FtdiWriteGather::Capacity; ++i) {
        std::uint32_t written = 0;
        ASSERT_EQ(gather.Write(&byte, 1, &written, usb.Send()), FT_OK);
        ASSERT_EQ(written, 1u);
    }
    EXPECT_EQ(usb.sizes, std::vector<std::size_t>{FtdiWriteGather::Capacity});
    EXPECT_EQ(gather.Pending(), 1u);
    EXPECT_EQ(gather.Flush(usb.Send()), FT_OK);
    EXPECT_EQ(usb.sizes.back(), 1u);
    EXPECT_EQ(gather.Flush(usb.Send()), FT_OK);  // nothing gathered: no transfer
    EXPECT_EQ(usb.sizes.size(), 2u);
}

// A transfer that takes part of the gather drops the rest; a converter that is gone fails
// the call that needed the transfer, and the byte of that call is not written.
TEST(FtdiWriteGather, FailedTransfersDropOrFail)
{
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    std::uint32_t written = 0;

    Transfers partial;
    partial.takeAll = false;
    partial.outcome.taken = 2;
    FtdiWriteGather gather;
    ASSERT_EQ(gather.Write(bytes, 5, &written, partial.Send()), FT_OK);
    EXPECT_EQ(gather.Flush(partial.Send()), FT_OK);
    EXPECT_EQ(gather.Dropped(), 3u);
    EXPECT_EQ(gather.Pending(), 0u);

    Transfers gone;
    gone.outcome.deviceGone = true;
    ASSERT_EQ(gather.Write(bytes, 5, &written, gone.Send()), FT_OK);
    EXPECT_EQ(gather.Flush(gone.Send()), FT_IO_ERROR);

    std::vector<std::uint8_t> full(FtdiWriteGather::Capacity, 0x55);
    ASSERT_EQ(gather.Write(full.data(), static_cast<std::uint32_t>(full.size()), &written,
                           gone.Send()),
              FT_OK);
    EXPECT_EQ(gather.Write(bytes, 1, &written, gone.Send()), FT_IO_ERROR);
    EXPECT_EQ(written, 0u);
}

}  // namespace
