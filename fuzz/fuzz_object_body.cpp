// The object body as downloaded: the length header, the LZ4 block and the cipher's frame. Any
// body must decode to data or to nothing without reading outside it; and the first bytes as
// data must come back from their own body unchanged.

#include "fuzz/FuzzSupport.h"
#include "kvs/CloudDriveBase.h"

namespace {

class BodyCodec : public CloudDriveBase
{
public:
    using CloudDriveBase::DecryptBuffer;
    using CloudDriveBase::EncryptBuffer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::App();
    static BodyCodec* codec = new BodyCodec;
    const QString key = QStringLiteral("fuzz-content-key");
    const QByteArray input = fuzzsupport::Bytes(data, size);

    (void)codec->DecryptBuffer(input, key);
    QByteArray moved = input;
    (void)codec->DecryptBuffer(std::move(moved), key);

    const QByteArray plain = input.left(4096);
    const QByteArray body = codec->EncryptBuffer(plain, key);
    if (body.isEmpty())
        fuzzsupport::Fail("a small body could not be made");
    if (codec->DecryptBuffer(body, key) != plain)
        fuzzsupport::Fail("a body does not give back its data");
    return 0;
}
