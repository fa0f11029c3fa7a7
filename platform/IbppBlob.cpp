// BLOBs of the IBPP layer.
#include "platform/Ibpp.h"
#include "platform/IbppEngine.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>

namespace IBPP {

using detail::Guard;
using detail::Status;
using detail::ThrowLogic;

namespace {
// The largest segment written at once.
constexpr size_t kSegment = 32766;

// Assembles an integer whose lowest byte comes first, so the bytes 2C 01 with length 2 give 44 + 1
// * 256 = 300. A length of 0 gives 0, and bytes after the eighth are ignored.
int64_t LittleEndian(const unsigned char* p, int length)
{
    int64_t value = 0;
    for (int i = 0; i < length && i < 8; ++i)
        value |= static_cast<int64_t>(p[i]) << (8 * i);
    return value;
}
} // namespace

IBlob::IBlob(Database db, Transaction tr) : m_db(std::move(db)), m_tr(std::move(tr)) {}

IBlob::~IBlob()
{
    // A blob still open here is cancelled, not closed: one being written is discarded unless Close
    // was called before.
    detail::ReleaseQuietly(m_blob, [](Firebird::IBlob* b) { b->cancel(Status()); });
}

void IBlob::SetId(const unsigned char* id)
{
    // While the blob is open, m_id must keep naming the blob behind m_blob.
    if (m_blob)
        ThrowLogic("Blob::SetId", "The blob is open.");
    std::memcpy(m_id, id, sizeof m_id);
    m_hasId = true;
}

void IBlob::Create()
{
    if (m_blob)
        ThrowLogic("Blob::Create", "The blob is already open.");
    if (!m_tr || !m_tr->Started())
        ThrowLogic("Blob::Create", "Transaction is not started.");
    Guard("Blob::Create", [&] {
        // createBlob writes the new blob's id into m_id, which is why m_hasId is set only after
        // the call has succeeded.
        m_blob = m_db->Handle()->createBlob(Status(), m_tr->Handle(), reinterpret_cast<ISC_QUAD*>(m_id), 0, nullptr);
    });
    m_hasId = true;
}

void IBlob::Open()
{
    if (m_blob)
        ThrowLogic("Blob::Open", "The blob is already open.");
    if (!m_hasId)
        ThrowLogic("Blob::Open", "The blob has no id.");
    if (!m_tr || !m_tr->Started())
        ThrowLogic("Blob::Open", "Transaction is not started.");
    Guard("Blob::Open", [&] {
        m_blob = m_db->Handle()->openBlob(Status(), m_tr->Handle(), reinterpret_cast<ISC_QUAD*>(m_id), 0, nullptr);
    });
}

void IBlob::Close()
{
    if (!m_blob)
        return;
    Firebird::IBlob* blob = m_blob;
    // Cleared before the call so that this object counts as closed whatever happens. A successful
    // close gives up the engine's reference itself; after a failed one it is still held, hence the
    // release in the handler.
    m_blob = nullptr;
    try {
        Guard("Blob::Close", [&] { blob->close(Status()); });
    } catch (...) {
        blob->release();
        throw;
    }
}

void IBlob::Cancel()
{
    detail::ReleaseQuietly(m_blob, [](Firebird::IBlob* b) { b->cancel(Status()); });
}

void IBlob::Write(const void* data, size_t size)
{
    if (!m_blob)
        ThrowLogic("Blob::Write", "The blob is not open.");
    const auto* bytes = static_cast<const unsigned char*>(data);
    Guard("Blob::Write", [&] {
        // Longer data becomes several segments: 70000 bytes are stored as 32766, 32766 and 4468. A
        // size of 0 stores no segment.
        for (size_t done = 0; done < size;) {
            size_t piece = std::min(kSegment, size - done);
            m_blob->putSegment(Status(), static_cast<unsigned>(piece), bytes + done);
            done += piece;
        }
    });
}

size_t IBlob::Read(void* data, size_t size)
{
    if (!m_blob)
        ThrowLogic("Blob::Read", "The blob is not open.");
    auto* bytes = static_cast<unsigned char*>(data);
    size_t total = 0;
    Guard("Blob::Read", [&] {
        // Segment borders do not end the read, only the end of the blob does. With segments of
        // 32766 and 4468 bytes and a size of 40000, the second pass asks for 7234, gets 4468, the
        // third finds no data, and 37234 is returned.
        while (total < size) {
            unsigned got = 0;
            unsigned ask = static_cast<unsigned>(std::min<size_t>(size - total, 65535));
            int rc = m_blob->getSegment(Status(), ask, bytes + total, &got);
            total += got;
            if (rc == Firebird::IStatus::RESULT_NO_DATA)
                break;
        }
    });
    return total;
}

void IBlob::Info(int64_t* size, int* largestSegment, int* segments)
{
    if (!m_blob)
        ThrowLogic("Blob::Info", "The blob is not open.");
    const unsigned char items[] = {isc_info_blob_total_length, isc_info_blob_max_segment,
                                   isc_info_blob_num_segments, isc_info_end};
    unsigned char buffer[64] = {};
    Guard("Blob::Info", [&] { m_blob->getInfo(Status(), sizeof items, items, sizeof buffer, buffer); });
    int64_t total = 0, largest = 0, count = 0;
    // The reply is a run of item byte, two length bytes and value. The length bytes 04 00 followed
    // by 70 11 01 00 give 70000. Stopping three bytes before the end keeps the item and length
    // bytes inside the buffer; an item that is not reported stays 0.
    for (const unsigned char* p = buffer; p < buffer + sizeof buffer - 3 && *p != isc_info_end;) {
        unsigned char item = *p++;
        int length = static_cast<int>(LittleEndian(p, 2));
        p += 2;
        int64_t value = LittleEndian(p, length);
        p += length;
        if (item == isc_info_blob_total_length)
            total = value;
        else if (item == isc_info_blob_max_segment)
            largest = value;
        else if (item == isc_info_blob_num_segments)
            count = value;
    }
    if (size)
        *size = total;
    if (largestSegment)
        *largestSegment = static_cast<int>(largest);
    if (segments)
        *segments = static_cast<int>(count);
}

} // namespace IBPP
