// The runner's job file reader on arbitrary file contents.
#include "FuzzSupport.h"

#include "printjob/PrintJobFile.h"
#include "utils/ServiceError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = velumo::fuzz::write_input(data, size, ".json");
    try {
        (void)velumo::PrintJobFile::read(path);
    } catch (const velumo::ServiceError&) {
    }
    return 0;
}
