// Answers come from the network: any bytes must decode to records or a typed error, never a crash, and a
// packet that decodes must write and read back to the same records.
#include "remote/DataPacket.h"
#include "remote/RemoteErrors.h"
#include "remote/Transport.h"
#include "remote/WireCodec.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void roundTrip(const remote::DataPacket& packet) {
    remote::DataPacket again = remote::ParseDataPacket(remote::WriteDataPacket(packet));
    check(again.fields.size() == packet.fields.size() && again.rows.size() == packet.rows.size());
    for (std::size_t r = 0; r < packet.rows.size(); ++r)
        for (std::size_t f = 0; f < packet.fields.size(); ++f) {
            const remote::Cell& a = packet.rows[r][f];
            const remote::Cell& b = again.rows[r][f];
            check(a.null == b.null);
            if (!a.null && packet.fields[f].type == remote::FieldType::Integer)
                check(a.v.i == b.v.i);
            if (!a.null && (packet.fields[f].type == remote::FieldType::WideString ||
                            packet.fields[f].type == remote::FieldType::Blob))
                check(a.text == b.text);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The data packet reader on its own ...
    try {
        roundTrip(remote::ParseDataPacket(bytes));
    } catch (const remote::EMalformedAnswer&) {
    }
    // ... and behind the envelope, as the message reads an answer.
    remote::BinMessage message;
    message.CompressionBufferSize = 1 + size % 4096;
    try {
        message.DecodeAnswer(bytes);
    } catch (const remote::EMalformedAnswer&) {
    } catch (const remote::EServerFault&) {
    }
    try {
        remote::DecodeRequest(bytes);
    } catch (const remote::EMalformedRequest&) {
    }
    return 0;
}
