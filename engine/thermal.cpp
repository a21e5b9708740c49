/*
 * Turns a registered printer address into a ThermalPrinter, draws a job's pages into one-bit
 * rasters wrapped in ESC/POS, and carries those bytes to the printer over raw TCP or a device
 * file. RollPages draws on an 8-bit grey page; at each page end trimmedDots cuts it to its last
 * drawn row, and finish joins all pages into one job. ThermalLink opens a SocketChannel or
 * DeviceChannel the first time problem() runs, and send runs problem() before it writes. problem()
 * asks three real-time status questions, send writes the job with a paper status question behind
 * it, and confirm reads that answer. Every wait goes through waitUntil, which keeps the event loop
 * running until a condition holds or the printer's timeout ends.
 */
#include "engine/thermal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/print_error.h"

namespace engine {
namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr int kMarginMillimetres = 8;  // an 80 mm roll prints 72 mm

// Anything but these three exact words gives nullopt, including other letter cases, and
// readOptions then reports the value as not valid.
std::optional<escpos::Cut> cutFrom(const QString& text) {
    if (text == QLatin1String("partial")) return escpos::Cut::Partial;
    if (text == QLatin1String("full")) return escpos::Cut::Full;
    if (text == QLatin1String("none")) return escpos::Cut::None;
    return std::nullopt;
}

// Reads the query's options into the printer; false with the reason otherwise.
bool readOptions(const QUrlQuery& query, ThermalPrinter* printer, QString* why) {
    // Keys are read in query order and a repeated key overwrites the earlier value. The first bad
    // key or value stops the loop with `printer` partly changed, which is harmless because
    // thermalPrinter then throws that printer away.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        bool ok = true;
        if (key == QLatin1String("dots")) {
            printer->dots = value.toInt(&ok);
            ok = ok && printer->dots >= 8 && printer->dots <= 4096;
        } else if (key == QLatin1String("cut")) {
            const auto cut = cutFrom(value);
            ok = cut.has_value();
            if (ok) printer->cut = *cut;
        } else if (key == QLatin1String("status")) {
            ok = value == QLatin1String("off") || value == QLatin1String("on");
            // Any value other than "off" turns status on, but only "on" and "off" get past the
            // check below.
            printer->status = value != QLatin1String("off");
        } else if (key == QLatin1String("timeout")) {
            const double seconds = value.toDouble(&ok);
            ok = ok && seconds > 0 && seconds <= 600;
            // For example timeout=2.5 gives 2500 ms. The 600 s ceiling keeps the millisecond count
            // well inside an int.
            printer->timeoutMs = int(seconds * 1000);
        } else {
            *why = QStringLiteral("opción desconocida \"%1\"").arg(key);
            return false;
        }
        if (!ok) {
            *why = QStringLiteral("valor no válido en %1=%2").arg(key, value);
            return false;
        }
    }
    return true;
}

// Runs the event loop until `done` or the deadline: the program goes on
// answering its window, timer and signals while a printer thinks.
bool waitUntil(const std::function<bool()>& done, int timeoutMs,
               const std::function<void(QEventLoop&)>& wake) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before any waiting, so one that already holds returns true at once,
    // even with a zero timeout.
    while (!done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) return false;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Each slice lasts at most 50 ms, so `done` is polled again at least that often even when
        // no signal from `wake` ends the loop early. A fresh loop and timer for each slice means
        // the connections made by `wake` die with them.
        deadline.start(int(std::min<qint64>(left, 50)));
        wake(loop);
        loop.exec();
    }
    return true;
}

// Devices that read nothing back, remembered so that only their first job
// waits for an answer that never comes.
QSet<QString>& silentDevices() {
    // One set for the whole process, keyed by printer name. Only problem() adds to it and nothing
    // here removes a name, so a device stays silent until the program restarts.
    static QSet<QString> devices;
    return devices;
}

}  // namespace

// For example 576 dots give 576/203 = 2.837 in, plus 8/25.4 = 0.315 in, which makes a 3.152 in
// sheet.
double ThermalPrinter::rollInches() const {
    return dots / double(kThermalDpi) + kMarginMillimetres / kMillimetresPerInch;
}

std::optional<ThermalPrinter> thermalPrinter(const QString& name, const QString& uri,
                                             QString* why) {
    ThermalPrinter printer;
    printer.name = name;
    printer.uri = uri;
    const QUrl url(uri, QUrl::StrictMode);
    if (url.scheme() == QLatin1String("socket")) {
        printer.link = ThermalPrinter::Link::Socket;
        printer.host = url.host();
        // With no port in the address the port is 9100. An explicit port 0, an empty host or any
        // path at all (even a lone "/") is rejected below.
        printer.port = quint16(url.port(9100));
        if (printer.host.isEmpty() || url.port(9100) <= 0 || !url.path().isEmpty()) {
            *why = QStringLiteral("se espera socket://EQUIPO[:PUERTO]");
            return std::nullopt;
        }
    } else if (url.scheme() == QLatin1String("file")) {
        printer.link = ThermalPrinter::Link::Device;
        // file:/dev/usb/lp0 gives /dev/usb/lp0, while a relative form such as file:lp0 has no
        // leading slash and is refused.
        printer.path = url.path();
        if (printer.path.isEmpty() || !printer.path.startsWith(u'/')) {
            *why = QStringLiteral("se espera file:/RUTA del dispositivo");
            return std::nullopt;
        }
    } else {
        *why = QStringLiteral("esquema desconocido \"%1\" (socket:// o file:)").arg(url.scheme());
        return std::nullopt;
    }
    if (!readOptions(QUrlQuery(url), &printer, why)) return std::nullopt;
    return printer;
}

// ---- the roll -------------------------------------------------------------

RollPages::RollPages(const ThermalPrinter& printer, double sheetWidthInches,
                     double sheetHeightInches)
    : printer_(printer),
      heightDots_(std::max(1, int(std::lround(sheetHeightInches * kThermalDpi)))),
      offset_((sheetWidthInches * kThermalDpi - printer.dots) / 2.0) {
    // The height is at least one dot. With the 3.152 in roll the offset is (639.9 - 576) / 2,
    // about 32 dots; a sheet narrower than the printable width makes it negative.
    blank();
}

void RollPages::blank() {
    // One byte a dot: a quarter of the memory to clear, draw and scan.
    page_ = QImage(printer_.dots, heightDots_, QImage::Format_Grayscale8);
    // Fonts are sized in points from the image's resolution.
    const int dotsPerMetre = qRound(kThermalDpi / 0.0254);
    page_.setDotsPerMeterX(dotsPerMetre);
    page_.setDotsPerMeterY(dotsPerMetre);
    // The fill must be pure white, because trimmedDots treats only rows of 0xff bytes as undrawn.
    page_.fill(Qt::white);
}

void RollPages::endPage() {
    QImage dots = trimmedDots(page_);
    // A page with nothing drawn is dropped, so it adds no raster, feed or cut to the job.
    if (!dots.isNull()) done_.append(std::move(dots));
}

void RollPages::nextPage() {
    endPage();
    blank();
}

QByteArray RollPages::finish() {
    endPage();
    // Releases the page memory once the last page has been trimmed.
    page_ = QImage();
    QByteArray job = escpos::initialize();
    for (const QImage& dots : done_)
        job += escpos::raster(dots) + escpos::feedAndCut(kFeedDots, printer_.cut);
    return job;
}

QImage trimmedDots(const QImage& page) {
    const int width = page.width();
    // From the bottom up, the first row that is not all white.
    const QByteArray white(width, char(0xff));
    int rows = page.height();
    while (rows > 0 && std::memcmp(page.constScanLine(rows - 1), white.constData(), width) == 0)
        --rows;
    // Every row is white: the page has nothing to print.
    if (rows == 0) return {};
    QImage dots(width, rows, QImage::Format_Mono);
    dots.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Index 0 is white, so the cleared image starts blank and only dark dots need bits set.
    dots.fill(0);
    for (int y = 0; y < rows; ++y) {
        const uchar* pixels = page.constScanLine(y);
        // White rows above the last drawn one stay as cleared zeros without a dot-by-dot scan.
        if (std::memcmp(pixels, white.constData(), width) == 0) continue;
        uchar* bits = dots.scanLine(y);
        for (int x = 0; x < width; ++x)
            if (pixels[x] < 128) bits[x >> 3] |= uchar(0x80 >> (x & 7));
    }
    return dots;
}

// ---- talking to the printer -------------------------------------------------

class ThermalLink::Channel {
public:
    virtual ~Channel() = default;
    // Every byte, or false.
    virtual bool write(const QByteArray& bytes, int timeoutMs) = 0;
    // One byte of answer, or nullopt when none came in time.
    virtual std::optional<char> read(int timeoutMs) = 0;
    virtual void discardInput() = 0;
    // False when nothing can ever be read back.
    virtual bool canAnswer() const = 0;
};

namespace {

class SocketChannel : public ThermalLink::Channel {
public:
    SocketChannel(const ThermalPrinter& printer) : printer_(printer) {
        socket_.connectToHost(printer.host, printer.port);
        // The wait also ends when the socket falls back to unconnected, which is how a refused or
        // failed connection shows.
        const bool connected = waitUntil(
            [this] {
                return socket_.state() == QAbstractSocket::ConnectedState ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            printer.timeoutMs, [this](QEventLoop& loop) { wakeOnSocket(loop); });
        // A wait that ran out is reported as no answer; otherwise the socket gives its own error
        // text.
        if (!connected || socket_.state() != QAbstractSocket::ConnectedState)
            throw PrintError(
                QStringLiteral("No se pudo conectar con la impresora %1 (%2): %3")
                    .arg(printer.name, printer.uri,
                         connected ? socket_.errorString() : QStringLiteral("no contesta")));
    }

    bool write(const QByteArray& bytes, int timeoutMs) override {
        // The write only queues the bytes. Success also needs the queue to drain within the
        // timeout while the socket stays connected.
        if (socket_.write(bytes) != bytes.size()) return false;
        return waitUntil([this] { return socket_.bytesToWrite() == 0 || !open(); }, timeoutMs,
                         [this](QEventLoop& loop) { wakeOnSocket(loop); }) &&
               socket_.bytesToWrite() == 0 && open();
    }

    std::optional<char> read(int timeoutMs) override {
        // Gives nullopt both when the time runs out and when the peer closes the connection.
        waitUntil([this] { return socket_.bytesAvailable() > 0 || !open(); }, timeoutMs,
                  [this](QEventLoop& loop) { wakeOnSocket(loop); });
        char byte = 0;
        if (socket_.bytesAvailable() > 0 && socket_.getChar(&byte)) return byte;
        return std::nullopt;
    }

    void discardInput() override { socket_.readAll(); }
    // A socket can always carry an answer; whether the printer gives one is found out by
    // problem().
    bool canAnswer() const override { return true; }

private:
    bool open() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void wakeOnSocket(QEventLoop& loop) {
        QObject::connect(&socket_, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QTcpSocket::bytesWritten, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    }

    const ThermalPrinter& printer_;
    QTcpSocket socket_;
};

class DeviceChannel : public ThermalLink::Channel {
public:
    explicit DeviceChannel(const ThermalPrinter& printer) {
        const QByteArray path = printer.path.toLocal8Bit();
        // The device is opened read-write first so status answers can come back. If that fails it
        // is opened write-only, and readable_ stays false.
        fd_ = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        readable_ = fd_ >= 0;
        if (fd_ < 0) fd_ = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw PrintError(
                QStringLiteral("No se pudo abrir la impresora %1 (%2): %3")
                    .arg(printer.name, printer.path, QString::fromLocal8Bit(std::strerror(errno))));
        struct stat info {};
        // A plain file (or a device opened write-only) reads nothing back.
        if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) readable_ = false;
    }
    ~DeviceChannel() override { ::close(fd_); }

    bool write(const QByteArray& bytes, int timeoutMs) override {
        qsizetype sent = 0;
        // Returns true when every byte is out or when a write failed for good (failed_ set), which
        // ends the wait. A full buffer (EAGAIN) returns false, so the loop waits for the write
        // notifier.
        const auto wrote = [&] {
            while (sent < bytes.size()) {
                const ssize_t n =
                    ::write(fd_, bytes.constData() + sent, size_t(bytes.size() - sent));
                if (n > 0) {
                    sent += n;
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                failed_ = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
                return failed_;
            }
            return true;
        };
        QSocketNotifier ready(fd_, QSocketNotifier::Write);
        const bool done = waitUntil(wrote, timeoutMs, [&](QEventLoop& loop) {
            QObject::connect(&ready, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        });
        return done && !failed_ && sent == bytes.size();
    }

    std::optional<char> read(int timeoutMs) override {
        if (!readable_) return std::nullopt;
        char byte = 0;
        bool got = false;
        const auto tryRead = [&] {
            const ssize_t n = ::read(fd_, &byte, 1);
            got = n == 1;
            // 0: the device has nothing to say, now or later.
            return got || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        };
        QSocketNotifier ready(fd_, QSocketNotifier::Read);
        waitUntil(tryRead, timeoutMs, [&](QEventLoop& loop) {
            QObject::connect(&ready, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        });
        return got ? std::optional<char>(byte) : std::nullopt;
    }

    void discardInput() override {
        char bytes[64];
        // Drains until read gives end of file or EAGAIN, so an answer left from an earlier
        // question is not taken as the next one.
        if (readable_)
            while (::read(fd_, bytes, sizeof bytes) > 0) {
            }
    }
    bool canAnswer() const override { return readable_; }

private:
    int fd_ = -1;
    bool readable_ = false;
    bool failed_ = false;
};

}  // namespace

ThermalLink::ThermalLink(const ThermalPrinter& printer) : printer_(printer) {}
ThermalLink::~ThermalLink() = default;

void ThermalLink::open() {
    // The channel is opened once and kept for the rest of the link, so send and confirm use the
    // same connection.
    if (channel_) return;
    if (printer_.link == ThermalPrinter::Link::Socket)
        channel_ = std::make_unique<SocketChannel>(printer_);
    else
        channel_ = std::make_unique<DeviceChannel>(printer_);
    // Status questions are asked only when the address allows them, the channel can read back, and
    // the device has not proved silent before.
    answers_ = printer_.status && channel_->canAnswer() && !silentDevices().contains(printer_.name);
}

bool ThermalLink::confirms() const {
    return answers_;
}

std::optional<char> ThermalLink::ask(const QByteArray& question) {
    // Stale input is thrown away first so the byte read next answers this question.
    channel_->discardInput();
    if (!channel_->write(question, printer_.timeoutMs))
        throw PrintError(QStringLiteral("La impresora %1 no recibe datos").arg(printer_.name));
    return channel_->read(printer_.timeoutMs);
}

std::optional<escpos::Problem> ThermalLink::problem() {
    open();
    if (!answers_) return std::nullopt;
    const std::optional<char> printer = ask(escpos::realTimeStatus(1));
    if (!printer) {
        // A device that gives no answer is marked silent and its job goes on unconfirmed; a socket
        // that gives no answer ends the job with an error.
        if (printer_.link == ThermalPrinter::Link::Device) {
            // A device that reads nothing back: its jobs count once written.
            silentDevices().insert(printer_.name);
            answers_ = false;
            return std::nullopt;
        }
        throw PrintError(QStringLiteral("La impresora %1 no responde (¿apagada o desconectada?)")
                             .arg(printer_.name));
    }
    const std::optional<char> cause = ask(escpos::realTimeStatus(2));
    const std::optional<char> paper = ask(escpos::realTimeStatus(4));
    if (!cause || !paper)
        throw PrintError(QStringLiteral("La impresora %1 dejó de responder").arg(printer_.name));
    // The three answers together decide the problem, and nullopt means the printer is ready.
    return escpos::problemOf(*printer, *cause, *paper);
}

void ThermalLink::send(const QByteArray& job) {
    if (const auto trouble = problem()) throw PrintError(escpos::describe(*trouble, printer_.name));
    // The trailing question is added only when the printer answers, and confirm() reads the answer
    // to it.
    const QByteArray bytes = answers_ ? job + escpos::paperStatusRequest() : job;
    if (!channel_->write(bytes, printer_.timeoutMs))
        throw PrintError(
            QStringLiteral("La impresora %1 no recibió la comanda completa").arg(printer_.name));
}

void ThermalLink::confirm() {
    if (!answers_) return;
    // One timeout covers both the printing and the answer; no answer throws, so the job is not
    // counted as printed.
    const std::optional<char> answer = channel_->read(printer_.timeoutMs);
    if (!answer)
        throw PrintError(QStringLiteral("La impresora %1 no confirmó que imprimió la comanda")
                             .arg(printer_.name));
    if (escpos::paperEndIn(*answer))
        throw PrintError(escpos::describe(escpos::Problem::PaperEnd, printer_.name));
}

}  // namespace engine
