/*
 * Moves bytes to and from a receipt printer over a TCP socket or a non-blocking device file, and
 * on top of that runs the ESC/POS conversation: status questions, the job, and the wait for the
 * printer's confirmation. Both channels wait through waitUntil, which spins short event loops
 * until a condition holds or the timeout runs out, so the program stays responsive. ReceiptLink
 * uses a channel in a fixed order: status() drains old input and asks DLE EOT 1, 2 and 4 at once;
 * transmit() sends the job with a GS r 1 request behind it; and confirm() polls until the answer
 * to that request arrives. Bytes nobody asked for are skipped, up to kMaxStrayBytes.
 */
#include "engine/receipt_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "engine/print_error.h"

namespace engine {
namespace {

// Bytes nobody asked for that a wait puts up with before it gives up on the
// printer (it may send its own status blocks).
constexpr int kMaxStrayBytes = 64;

// Short causes carried by PrinterUnavailable, as opposed to its longer message for the shop.
const QString kLinkCut = QStringLiteral("conexión cortada");
const QString kNoAnswer = QStringLiteral("no responde");
const QString kNotConfirmed = QStringLiteral("no confirmó la comanda");

// DLE EOT 1, 2 and 4 in one write: the printer answers each at once.
QByteArray allStatusQuestions() {
    // The three answers come back in this order (printer, offline cause, paper), which is the
    // order problemOf() takes them in.
    return escpos::realTimeStatus(1) + escpos::realTimeStatus(2) + escpos::realTimeStatus(4);
}

// Runs the event loop until `done` or the deadline: the program goes on
// answering its window, timer and signals while a printer thinks.
bool waitUntil(const std::function<bool()>& done, int timeoutMs,
               const std::function<void(QEventLoop&)>& wake) {
    // Each round runs a new event loop that a timer of at most 50 ms, or any signal `wake`
    // connects, ends, so `done` is checked again at least every 50 ms. With a 5000 ms timeout and
    // 4980 ms gone, the last round waits 20 ms. `done` is checked before the clock, so a condition
    // that already holds returns true even with a timeout of 0.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) return false;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(int(std::min<qint64>(left, 50)));
        // The connections go to this round's loop, and Qt drops them when the loop is destroyed at
        // the end of the round.
        wake(loop);
        loop.exec();
    }
    return true;
}

PrinterUnavailable unreachable(const ThermalPrinter& printer, const QString& how) {
    return PrinterUnavailable(printer.name, kNoAnswer,
                              QStringLiteral("No se pudo conectar con la impresora %1 (%2): %3")
                                  .arg(printer.name, printer.uri, how));
}

class SocketChannel : public Channel {
public:
    explicit SocketChannel(const ThermalPrinter& printer) {
        socket_.connectToHost(printer.host, printer.port);
        // Both states end the wait: connected is success, and unconnected means the attempt
        // failed.
        const bool settled = waitUntil(
            [this] {
                return socket_.state() == QAbstractSocket::ConnectedState ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            printer.timeoutMs, [this](QEventLoop& loop) { wakeOnSocket(loop); });
        if (!settled) throw unreachable(printer, QStringLiteral("no contesta"));
        if (!isOpen()) throw unreachable(printer, socket_.errorString());
        // Disables Nagle's algorithm so the few bytes of a status question leave at once.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    bool write(const QByteArray& bytes, int timeoutMs) override {
        // QTcpSocket only buffers the bytes; the wait below lasts until the buffer has drained.
        if (!isOpen() || socket_.write(bytes) != bytes.size()) return false;
        // The wait may also end because the socket closed, so both the empty buffer and the open
        // state are checked again.
        return waitUntil([this] { return socket_.bytesToWrite() == 0 || !isOpen(); }, timeoutMs,
                         [this](QEventLoop& loop) { wakeOnSocket(loop); }) &&
               socket_.bytesToWrite() == 0 && isOpen();
    }

    std::optional<char> read(int timeoutMs) override {
        // The result of the wait is not used: whether a byte is there decides the outcome, so a
        // timeout and a dropped link both give nullopt.
        waitUntil([this] { return socket_.bytesAvailable() > 0 || !isOpen(); }, timeoutMs,
                  [this](QEventLoop& loop) { wakeOnSocket(loop); });
        char byte = 0;
        if (socket_.bytesAvailable() > 0 && socket_.getChar(&byte)) return byte;
        return std::nullopt;
    }

    // Drops whatever the socket has already received.
    void discardInput() override { socket_.readAll(); }
    bool canAnswer() const override { return true; }
    bool isOpen() const override { return socket_.state() == QAbstractSocket::ConnectedState; }

private:
    // Any socket event ends the current round early, so `done` is checked again at once.
    void wakeOnSocket(QEventLoop& loop) {
        QObject::connect(&socket_, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QTcpSocket::bytesWritten, &loop, &QEventLoop::quit);
        QObject::connect(&socket_, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    }

    QTcpSocket socket_;
};

class DeviceChannel : public Channel {
public:
    explicit DeviceChannel(const ThermalPrinter& printer) {
        const QByteArray path = printer.path.toLocal8Bit();
        // Read-write is tried first, since only a readable device can answer status questions;
        // write-only is the fallback, and readable_ stays false for it.
        fd_ = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        readable_ = fd_ >= 0;
        if (fd_ < 0) fd_ = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw PrinterUnavailable(
                printer.name, kNoAnswer,
                QStringLiteral("No se pudo abrir la impresora %1 (%2): %3")
                    .arg(printer.name, printer.path, QString::fromLocal8Bit(std::strerror(errno))));
        struct stat info {};
        // A plain file (or a device opened write-only) reads nothing back.
        if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) readable_ = false;
    }
    // fd_ is always a valid descriptor here, because the constructor throws otherwise.
    ~DeviceChannel() override { ::close(fd_); }

    bool write(const QByteArray& bytes, int timeoutMs) override {
        qsizetype sent = 0;
        // Writes as much as the device takes. Returns false on EAGAIN, which keeps waiting for the
        // device to become writable. A zero write or any other error sets failed_ and returns true
        // so the wait ends. `sent` survives between rounds, so a partial write resumes where it
        // stopped.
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
        // Wakes the loop when the descriptor becomes writable again.
        QSocketNotifier ready(fd_, QSocketNotifier::Write);
        const bool done = waitUntil(wrote, timeoutMs, [&](QEventLoop& loop) {
            QObject::connect(&ready, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        });
        // An error, a timeout or a short write all give false; failed_ also makes isOpen() false
        // from then on.
        return done && !failed_ && sent == bytes.size();
    }

    std::optional<char> read(int timeoutMs) override {
        // A device that can read nothing back gives nullopt at once, without waiting.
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
        // The descriptor is non-blocking, so the loop stops at the first read that returns 0 or
        // fails with EAGAIN.
        if (readable_)
            while (::read(fd_, bytes, sizeof bytes) > 0) {
            }
    }
    bool canAnswer() const override { return readable_; }
    bool isOpen() const override { return !failed_; }

private:
    int fd_ = -1;
    bool readable_ = false;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Channel> openChannel(const ThermalPrinter& printer) {
    if (printer.link == ThermalPrinter::Link::Socket)
        return std::make_unique<SocketChannel>(printer);
    return std::make_unique<DeviceChannel>(printer);
}

ReceiptLink::ReceiptLink(const ThermalPrinter& printer, Channel& channel, bool answers)
    : printer_(printer), channel_(channel), answers_(answers && channel.canAnswer()) {}

void ReceiptLink::fail(const QString& cause, const QString& message) const {
    // `message` takes the printer's name as %1; fail() always throws.
    throw PrinterUnavailable(printer_.name, cause, message.arg(printer_.name));
}

// The next answer to DLE EOT; a late answer to an earlier GS r 1 is skipped.
std::optional<char> ReceiptLink::readStatusAnswer(int timeoutMs) {
    // Skips up to kMaxStrayBytes bytes that are not real-time answers (a late GS r 1 answer, say);
    // a timeout, or that many strays, gives nullopt.
    for (int stray = 0; stray < kMaxStrayBytes; ++stray) {
        const std::optional<char> byte = channel_.read(timeoutMs);
        if (!byte || escpos::isRealTimeAnswer(*byte)) return byte;
    }
    return std::nullopt;
}

std::optional<escpos::Problem> ReceiptLink::status() {
    if (!answers_) return std::nullopt;
    // Drains old input so a leftover byte is not mistaken for an answer to these questions.
    channel_.discardInput();
    if (!channel_.write(allStatusQuestions(), printer_.timeoutMs))
        fail(kLinkCut, QStringLiteral("La impresora %1 no recibe datos"));
    const std::optional<char> printer = readStatusAnswer(printer_.timeoutMs);
    if (!printer) {
        // A device still open that says nothing is taken to read nothing back, so it counts as
        // ready; a socket, or a device whose write failed, has simply not answered.
        if (printer_.link == ThermalPrinter::Link::Device && channel_.isOpen()) {
            // A device that reads nothing back: its jobs count once written.
            answers_ = false;
            return std::nullopt;
        }
        fail(kNoAnswer, QStringLiteral("La impresora %1 no responde (¿apagada o desconectada?)"));
    }
    const std::optional<char> cause = readStatusAnswer(printer_.timeoutMs);
    // Each answer is read only if the one before it came, so a missing second or third answer ends
    // in the same failure.
    const std::optional<char> paper = cause ? readStatusAnswer(printer_.timeoutMs) : std::nullopt;
    if (!paper) fail(kNoAnswer, QStringLiteral("La impresora %1 dejó de responder"));
    return escpos::problemOf(*printer, *cause, *paper);
}

void ReceiptLink::send(const QByteArray& job) {
    if (const auto trouble = status())
        throw PrinterUnavailable(printer_.name, escpos::causeOf(*trouble),
                                 escpos::describe(*trouble, printer_.name));
    transmit(job);
}

void ReceiptLink::transmit(const QByteArray& job) {
    // The answer to the appended GS r 1 is what confirm() waits for, so it is added only when
    // answers will be read.
    const QByteArray bytes = answers_ ? job + escpos::paperStatusRequest() : job;
    if (!channel_.write(bytes, printer_.timeoutMs))
        fail(kLinkCut, QStringLiteral("La impresora %1 no recibió la comanda completa"));
}

Confirmation ReceiptLink::confirm(const LinkWatch& watch) {
    // A printer that cannot answer gets a default Confirmation: unconfirmed, with no reason.
    if (!answers_) return {};
    // Time counts in polls that heard nothing, not by the clock. With a 5000 ms timeout and
    // kPollMs at 250, twenty silent polls while online fail the job; seeing the printer hold the
    // ticket resets silentMs, so the deadline starts over once it is back online.
    int silentMs = 0;      // online and no answer to GS r 1
    int unansweredMs = 0;  // a status question without its answers
    int answersDue = 0;
    int stray = 0;
    QByteArray answers;
    std::optional<escpos::Problem> held;  // the printer holds the ticket, and why
    const auto heldBecause = [&] { return held ? escpos::causeOf(*held) : QString(); };
    for (;;) {
        if (watch.stopRequested && watch.stopRequested())
            return {
                false, false,
                held ? QStringLiteral("se detuvo la espera mientras la impresora la retenía (%1)")
                           .arg(heldBecause())
                     : QStringLiteral("se detuvo la espera antes de su confirmación")};
        const std::optional<char> byte = channel_.read(kPollMs);
        // A dropped link after the printer was seen holding the ticket ends the wait unconfirmed
        // instead of failing, since the printer has every byte.
        if (!byte && !channel_.isOpen()) {
            if (held)
                return {false, false,
                        QStringLiteral("se cortó la conexión mientras la impresora la retenía (%1)")
                            .arg(heldBecause())};
            fail(kLinkCut, QStringLiteral("La impresora %1 cortó la conexión antes de confirmar "
                                          "la comanda"));
        }
        if (!byte) {
            if (!held) silentMs += kPollMs;
            if (answersDue > 0) unansweredMs += kPollMs;
            if (silentMs >= printer_.timeoutMs)
                fail(kNotConfirmed,
                     QStringLiteral("La impresora %1 no confirmó que imprimió la comanda"));
            if (unansweredMs >= printer_.timeoutMs)
                fail(kNoAnswer, QStringLiteral("La impresora %1 dejó de responder"));
            // Asks again only when no earlier question is still owed answers, so three bytes
            // always belong to one question.
            if (answersDue == 0 && channel_.write(allStatusQuestions(), printer_.timeoutMs)) {
                answersDue = 3;
                answers.clear();
            }
            continue;
        }
        // Only the answer to GS r 1 is not a real-time answer, so any such byte confirms the
        // ticket.
        if (!escpos::isRealTimeAnswer(*byte)) return {true, escpos::paperEndIn(*byte), {}};
        if (answersDue == 0) {  // nobody asked
            // The stray count is never reset within one wait: more than kMaxStrayBytes unasked
            // answers in all fail the job.
            if (++stray > kMaxStrayBytes)
                fail(kNotConfirmed,
                     QStringLiteral("La impresora %1 no confirmó que imprimió la comanda"));
            continue;
        }
        answers.append(*byte);
        unansweredMs = 0;
        if (--answersDue > 0) continue;
        // The question's three answers, in the order they were asked.
        const auto problem = escpos::problemOf(answers[0], answers[1], answers[2]);
        // The watch is told only when the cause changes, including the change back to online (an
        // empty cause).
        if (problem != held && watch.holding)
            watch.holding(problem ? escpos::causeOf(*problem) : QString());
        held = problem;
        if (held) silentMs = 0;
    }
}

}  // namespace engine
