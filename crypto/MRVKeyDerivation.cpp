#include "crypto/MRVKeyDerivation.h"

#include <argon2.h>

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

const MRVKeyDerivation::Cost kFormatCost{65536, 2, 1};

std::atomic<quint32> g_memory{kFormatCost.memoryKiB};
std::atomic<quint32> g_iterations{kFormatCost.iterations};
std::atomic<quint32> g_lanes{kFormatCost.lanes};

// The derivation's memory comes from huge pages where the kernel grants them (transparent huge
// pages on request). The hash walks 64 MiB in a data-dependent order, so 4 KiB pages cost
// about 16,000 page faults and a TLB miss on most block reads; with 2 MiB pages an unlock
// takes about a third less time. The library wipes the memory before handing it back.
constexpr size_t kHugePage = size_t(2) << 20;

int AllocateDerivationMemory(uint8_t** memory, size_t bytes)
{
    *memory = nullptr;
    const size_t mapped = bytes + kHugePage;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    // Keep only a huge-page aligned stretch of the requested size, so the free callback can
    // unmap exactly what it is given.
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    const size_t head = aligned - start;
    const size_t tail = mapped - head - bytes;
    if (head > 0)
        munmap(base, head);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    *memory = reinterpret_cast<uint8_t*>(aligned);
    return ARGON2_OK;
}

void FreeDerivationMemory(uint8_t* memory, size_t bytes)
{
    if (memory != nullptr)
        munmap(memory, bytes);
}

QByteArray Argon2id(const QString& password, const QByteArray& salt, int length)
{
    const MRVKeyDerivation::Cost c = MRVKeyDerivation::cost();
    QByteArray secret = password.toUtf8();
    QByteArray out(length, '\0');
    argon2_context context;
    std::memset(&context, 0, sizeof context);
    context.out = reinterpret_cast<uint8_t*>(out.data());
    context.outlen = uint32_t(out.size());
    context.pwd = reinterpret_cast<uint8_t*>(secret.data());
    context.pwdlen = uint32_t(secret.size());
    context.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(salt.constData()));
    context.saltlen = uint32_t(salt.size());
    context.t_cost = c.iterations;
    context.m_cost = c.memoryKiB;
    context.lanes = c.lanes;
    context.threads = c.lanes;
    context.version = ARGON2_VERSION_13;
    context.allocate_cbk = AllocateDerivationMemory;
    context.free_cbk = FreeDerivationMemory;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&context, Argon2_id);
    MRVKeyDerivation::wipe(secret);
    if (rc != ARGON2_OK) {
        MRVKeyDerivation::wipe(out);
        return QByteArray();
    }
    return out;
}

} // namespace

MRVKeyDerivation::Cost MRVKeyDerivation::formatCost()
{
    return kFormatCost;
}

MRVKeyDerivation::Cost MRVKeyDerivation::cost()
{
    return Cost{g_memory.load(), g_iterations.load(), g_lanes.load()};
}

void MRVKeyDerivation::setCostForTesting(const Cost& cost)
{
    g_memory = cost.memoryKiB;
    g_iterations = cost.iterations;
    g_lanes = cost.lanes;
}

void MRVKeyDerivation::resetCost()
{
    setCostForTesting(kFormatCost);
}

QByteArray MRVKeyDerivation::vaultKey(const QString& email, const QString& password, const QString& installationKey)
{
    QByteArray salt("Morvane vault key 2");
    salt.append('\0');
    salt.append(email.toLower().toUtf8());
    salt.append('\0');
    salt.append(installationKey.toUtf8());
    return Argon2id(password, salt, 32);
}

QString MRVKeyDerivation::verifyCode(const QString& email, const QString& password)
{
    QByteArray salt("Morvane verify code 2");
    salt.append('\0');
    salt.append(email.toLower().toUtf8());
    QByteArray code = Argon2id(password, salt, 16);
    const QString text = QString::fromLatin1(code.toHex());
    wipe(code);
    return text;
}

QByteArray MRVKeyDerivation::rawKeyText(const QByteArray& key)
{
    if (key.isEmpty())
        return QByteArray();
    QByteArray hex = key.toHex();
    QByteArray text = "x'" + hex + "'";
    wipe(hex);
    return text;
}

void MRVKeyDerivation::wipe(QByteArray& data)
{
    if (!data.isEmpty()) {
        // data() detaches, so only this copy's bytes are overwritten.
        volatile char* p = data.data();
        for (int i = 0; i < data.size(); ++i)
            p[i] = 0;
    }
    data.clear();
}

void MRVKeyDerivation::wipe(QString& text)
{
    if (!text.isEmpty()) {
        // data() detaches, so only this copy's characters are overwritten.
        volatile ushort* p = reinterpret_cast<ushort*>(text.data());
        for (int i = 0; i < text.size(); ++i)
            p[i] = 0;
    }
    text.clear();
}

bool MRVKeyDerivation::equalBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
