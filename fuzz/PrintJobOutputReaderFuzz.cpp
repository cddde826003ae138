// The runner's output reader fed arbitrary byte chunks on both channels: the first
// byte of each chunk picks the channel and the chunk's length.
#include "FuzzSupport.h"

#include "printjob/PrintJobOutputReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using velumo::PrintJobOutputReader;
    int events = 0;
    PrintJobOutputReader reader([&](const PrintJobOutputReader::Event&) { ++events; },
                                [&](PrintJobOutputReader::Notice, const QString&) {});
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t length = std::min<size_t>(size - at, control & 0x7f);
        const QByteArray chunk = velumo::fuzz::bytes(data + at, length);
        at += length;
        if (control & 0x80)
            reader.feed_stderr(chunk);
        else
            reader.feed_stdout(chunk);
    }
    reader.finish(size % 3 == 0 ? 0 : 1);
    return 0;
}
