// The storage service's listing documents: the object listing and the bucket listing (the
// first byte chooses), read as the client reads a reply body.

#include "fuzz/FuzzSupport.h"
#include "kvs/KVSBucketListXMLReader.h"
#include "kvs/KVSObjectListXMLReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::App();
    if (size < 1)
        return 0;
    const QByteArray xml = fuzzsupport::Bytes(data + 1, size - 1);
    if (data[0] & 1) {
        KVSObjectListXMLReader reader(xml);
        reader.parseXML();
        for (BucketObject* object : reader.getObjectList()) {
            if (!object)
                fuzzsupport::Fail("a null object in the listing");
        }
        (void)reader.getIsTruncated();
    } else {
        KVSBucketListXMLReader reader(xml);
        reader.parseXML();
        (void)reader.getMarker();
    }
    return 0;
}
