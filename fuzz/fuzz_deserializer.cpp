// Arbitrary bytes from the application through the value-stream reader, cut into arbitrary pieces and read
// through buffers of arbitrary size. The first bytes of an input choose the cuts, the rest is the stream.
// Every message the reader sends must fit into one browser frame.
#include "deserializer.h"
#include "streamtestsupport.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace nm;

namespace {

class Reader : public Deserializer
{
public:
    using Deserializer::Deserializer;
    using Deserializer::run;
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{ }

void checkFrame(QJsonObject message)
{
    message.insert(QStringLiteral("jSeq"), std::numeric_limits<int>::max());
    if (QJsonDocument(message).toJson(QJsonDocument::Indented).size() > Deserializer::maxFrameTextSize)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    constexpr std::size_t header = 6;
    if (size < header)
        return 0;
    // A tiny buffer puts every number and unit across refills; the top bit picks a socket-sized one.
    const int bufferSize = (data[0] & 0x80) ? 212992 : 1 + (data[0] & 0x3f);
    QList<int> fragments;
    for (std::size_t i = 1; i < 5; ++i)
        fragments.append(1 + (data[i] & 0x1f) * (data[i] >> 5 ? 37 : 1));
    const int maxVersion = 1 + (data[5] & 0x03);
    const QByteArray stream(reinterpret_cast<const char *>(data + header), static_cast<qsizetype>(size - header));

    kavlo::test::FragmentConnection connection(stream, fragments, bufferSize);
    Reader reader(&connection, 1, maxVersion, checkFrame, [](const QString &, int, const QString &) {});
    reader.run();
    return 0;
}
