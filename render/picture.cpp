/*
 * Decodes stored picture blobs into images. An optional 8-byte graphic header is stripped first.
 * The BMP headers are then read to check the sides and the pixel count, and, for rows stored
 * plain, that the blob holds every pixel byte. Only after that is the data handed to Qt's BMP
 * reader. Every rejection throws InvalidBitmapError, and the cache keeps one decoded image per
 * distinct blob.
 */
#include "picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <cstdlib>

namespace render {
namespace {

// The graphic header is a 16-bit count of 1, a 16-bit type, then a 32-bit length of the bytes that
// follow it.
constexpr qsizetype kGraphicHeaderSize = 8;
constexpr quint16 kGraphicCount = 1;
constexpr quint16 kGraphicTypeBitmap = 0x0100;

constexpr qsizetype kFileHeaderSize = 14;
constexpr qsizetype kCoreHeaderSize = 12;  // OS/2 BITMAPCOREHEADER: 16-bit sides
constexpr qsizetype kInfoHeaderMinSize = 40;

// BI_RGB and BI_BITFIELDS store one row after another, so their pixel data has a
// size we can check against the blob; RLE and embedded JPEG/PNG do not.
constexpr quint32 kRgb = 0;
constexpr quint32 kBitfields = 3;
constexpr quint32 kAlphaBitfields = 6;

// These readers do no bounds check; every caller first confirms that the blob is long enough for
// the offset it reads.
quint16 le16(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
quint32 le32(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
qint32 le32s(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

[[noreturn]] void refuse(const QString& why) {
    throw InvalidBitmapError(QStringLiteral("Imagen de mapa de bits no válida: ") + why);
}

bool hasGraphicHeader(const QByteArray& blob) {
    // Any mismatch leaves the blob as it is, to be read as a bare BMP.
    return blob.size() >= kGraphicHeaderSize && le16(blob, 0) == kGraphicCount &&
           le16(blob, 2) == kGraphicTypeBitmap &&
           qint64(le32(blob, 4)) == qint64(blob.size()) - kGraphicHeaderSize;
}

struct BitmapGeometry {
    qint64 width = 0;
    qint64 height = 0;  // magnitude; negative heights mean top-down rows
    quint32 bitsPerPixel = 0;
    quint32 compression = kRgb;
};

BitmapGeometry readGeometry(const QByteArray& bmp) {
    if (bmp.size() < kFileHeaderSize + 4 || !bmp.startsWith("BM"))
        refuse(QStringLiteral("no es un archivo BMP"));
    const quint32 infoSize = le32(bmp, kFileHeaderSize);
    BitmapGeometry geometry;
    if (infoSize == kCoreHeaderSize && bmp.size() >= kFileHeaderSize + kCoreHeaderSize) {
        geometry.width = le16(bmp, 18);
        geometry.height = le16(bmp, 20);
        geometry.bitsPerPixel = le16(bmp, 24);
    } else if (infoSize >= kInfoHeaderMinSize &&
               bmp.size() >= kFileHeaderSize + kInfoHeaderMinSize) {
        geometry.width = le32s(bmp, 18);
        // The width stays signed so that a negative one reaches checkSize and is refused; only the
        // height's sign is dropped.
        geometry.height = std::llabs(qint64(le32s(bmp, 22)));
        geometry.bitsPerPixel = le16(bmp, 28);
        geometry.compression = le32(bmp, 30);
    } else {
        refuse(QStringLiteral("encabezado BMP incompleto o desconocido"));
    }
    return geometry;
}

void checkSize(const QByteArray& bmp, const BitmapGeometry& g) {
    if (g.width < 1 || g.height < 1)
        refuse(QStringLiteral("tamaño %1 × %2 píxeles").arg(g.width).arg(g.height));
    if (g.width > kMaxPictureSide || g.height > kMaxPictureSide ||
        g.width * g.height > kMaxPicturePixels)
        refuse(QStringLiteral("%1 × %2 píxeles supera el máximo de %3 píxeles")
                   .arg(g.width)
                   .arg(g.height)
                   .arg(kMaxPicturePixels));
    const bool rowsStoredPlain =
        g.compression == kRgb || g.compression == kBitfields || g.compression == kAlphaBitfields;
    // Other compressions, and depths of 0 or above 32, skip the length check and are left for the
    // reader to judge.
    if (!rowsStoredPlain || g.bitsPerPixel == 0 || g.bitsPerPixel > 32) return;
    // Rows are padded to whole 4-byte words. Example: 3 pixels at 24 bits are 72 bits, rounded up
    // to 3 words, a 12-byte row; 2 rows then need 24 bytes after the pixel offset.
    const qint64 stride = (g.width * g.bitsPerPixel + 31) / 32 * 4;
    const qint64 pixelOffset = le32(bmp, 10);
    if (pixelOffset + stride * g.height > bmp.size())
        refuse(QStringLiteral("faltan datos de píxeles (%1 × %2 píxeles en %3 bytes)")
                   .arg(g.width)
                   .arg(g.height)
                   .arg(bmp.size()));
}

}  // namespace

QImage decodePicture(const QByteArray& blob) {
    if (blob.isEmpty()) return QImage();
    const QByteArray bmp = hasGraphicHeader(blob) ? blob.mid(kGraphicHeaderSize) : blob;
    checkSize(bmp, readGeometry(bmp));

    QBuffer buffer;
    buffer.setData(bmp);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // Content sniffing is off, so the data is only ever read as BMP.
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull()) refuse(reader.errorString());
    return image;
}

// The whole blob is the key. A blob that throws is not stored and is decoded again on the next
// call, and an empty blob caches a null image.
QImage PictureCache::picture(const QByteArray& blob) {
    const auto known = decoded_.constFind(blob);
    if (known != decoded_.cend()) return *known;
    const QImage image = decodePicture(blob);
    decoded_.insert(blob, image);
    return image;
}

}  // namespace render
