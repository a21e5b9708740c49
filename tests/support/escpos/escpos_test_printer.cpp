/*
 * A fake ESC/POS receipt printer that serves raw TCP on localhost from its own thread, for tests.
 * PrinterThread runs a Server, which hands one accepted connection at a time to a Session. The
 * Session's StreamParser splits the bytes into commands: real-time status requests are answered at
 * once, and the rest go to the one Mechanism shared by every connection, which prints onto Paper
 * or holds the commands while a fault stops it. Tickets as images, cuts, received bytes, errors
 * and connection summaries all go into PrinterState under one mutex, and EscPosTestPrinter's
 * getters copy them out from the test's thread. A fault set by the test reaches the printer's
 * thread through faultChanged, which resumes the held commands.
 */
#include "escpos_test_printer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <functional>
#include <utility>

#include "wait.h"

namespace testprinter {

using Fault = EscPosTestPrinter::Fault;
using Cut = EscPosTestPrinter::Cut;
using Connection = EscPosTestPrinter::Connection;

// Everything the printer's thread records and the tests read, behind one mutex.
struct PrinterState {
    // A connection's share of a fault limited to some connections: generation is the fault setting
    // it was taken under, and expires means this connection used the last one.
    struct FaultClaim {
        quint64 generation = 0;
        bool expires = false;
    };

    explicit PrinterState(EscPosTestPrinter& printer) : owner(printer) {}

    // A copy of one member, taken under the mutex.
    template <class T>
    T read(T PrinterState::*member) const {
        QMutexLocker lock(&mutex);
        return this->*member;
    }
    Fault currentFault() const { return read(&PrinterState::fault); }
    int currentPaperWidth() const { return read(&PrinterState::paperWidth); }
    int currentDropAfter() const { return read(&PrinterState::dropAfter); }
    int nextConnectionNumber() {
        QMutexLocker lock(&mutex);
        return ++connectionsStarted;
    }

    // A connection accepted under a fault limited to some connections uses one.
    FaultClaim claimFault() {
        QMutexLocker lock(&mutex);
        // With forConnections 2, the first claim leaves 1 and does not expire, and the second
        // leaves 0 and expires. Later claims, and every claim under an unlimited fault (0 left),
        // never expire.
        if (fault == Fault::None || faultConnectionsLeft == 0) return {generation, false};
        return {generation, --faultConnectionsLeft == 0};
    }
    void releaseFault(FaultClaim claim) {
        QMutexLocker lock(&mutex);
        // The generation check keeps a connection that used up an older fault from clearing a
        // fault set after it; setFault and a paper end after a ticket both bump generation.
        if (claim.expires && claim.generation == generation) {
            fault = Fault::None;
            ranOut = false;
        }
    }

    void addReceived(QByteArrayView bytes) {
        QMutexLocker lock(&mutex);
        received.append(bytes);
    }
    void addConfirmation() {
        QMutexLocker lock(&mutex);
        ++confirmations;
    }
    void addError(const QString& text) {
        QMutexLocker lock(&mutex);
        errors << text;
    }
    void noteSlice(int rows) {
        QMutexLocker lock(&mutex);
        largestSlice = std::max(largestSlice, rows);
    }
    // A paper end set for this ticket comes right after its cut.
    void addTicket(const QImage& image, Cut cut) {
        // The index is taken and the ticket stored under the lock, but the signal is emitted after
        // the lock is released, so a slot that reads the state does not wait on a mutex this
        // thread still holds.
        int index = 0;
        {
            QMutexLocker lock(&mutex);
            index = tickets.size();
            tickets << image;
            cuts << cut;
            // paperEndAfterTicket counts tickets from 1: with 2, the paper runs out as the second
            // ticket is stored. It is reset to 0 so it fires only once, and 0 never matches
            // because the size is at least 1 after the append.
            if (tickets.size() == paperEndAfterTicket) {
                fault = Fault::PaperEnd;
                ++generation;
                paperEndAfterTicket = 0;
            }
        }
        emit owner.ticketCut(index);
    }
    void addBeeps(int times) {
        QMutexLocker lock(&mutex);
        beeps += times;
    }
    // Under PaperEndDuringJob, the paper runs out as a job's first slice arrives.
    void runOutIfDuringJob() {
        QMutexLocker lock(&mutex);
        if (fault == Fault::PaperEndDuringJob) ranOut = true;
    }
    // Tells the printer's thread that the fault changed.
    void wakePrinter() {
        // The function is copied under the lock and called after the lock is released, so the
        // mutex is not held while the call is posted to the printer's thread.
        std::function<void()> wake;
        {
            QMutexLocker lock(&mutex);
            wake = faultChanged;
        }
        if (wake) wake();
    }
    void addConnection(const Connection& connection) {
        int index = 0;
        {
            QMutexLocker lock(&mutex);
            index = connections.size();
            connections << connection;
        }
        // Emitted outside the lock, from the printer's thread, with the index of the connection
        // just stored.
        emit owner.connectionClosed(index);
    }

    EscPosTestPrinter& owner;
    mutable QMutex mutex;

    quint16 port = 0;
    int paperWidth = EscPosTestPrinter::kPaperWidth80mm;
    Fault fault = Fault::None;
    // 0 means the fault lasts until it is set again.
    int faultConnectionsLeft = 0;
    // Bumped by every setFault and by every paper end set after a ticket.
    quint64 generation = 0;
    // Raster bytes a connection may send under DropMidJob before it is dropped;
    // setDropAfterRasterBytes keeps this at 1 or more.
    int dropAfter = 1024;

    bool ranOut = false;          // PaperEndDuringJob has struck
    int paperEndAfterTicket = 0;  // 0: none set
    // Set by PrinterThread while its server runs, and null before and after.
    std::function<void()> faultChanged;

    int connectionsStarted = 0;
    int beeps = 0;
    QList<QImage> tickets;
    QList<Cut> cuts;
    QByteArray received;
    int confirmations = 0;
    QStringList errors;
    QList<Connection> connections;
    // Rows in the tallest raster slice received so far.
    int largestSlice = 0;
};

namespace {

constexpr quint8 kEsc = 0x1B;
constexpr quint8 kGs = 0x1D;
constexpr quint8 kDle = 0x10;
constexpr quint8 kFs = 0x1C;

// Shows at most 16 bytes in hex, then the total: 20 bytes give 16 hex pairs followed by " ... (20
// bytes)".
QString hex(QByteArrayView bytes) {
    constexpr qsizetype kShown = 16;
    QString text =
        QString::fromLatin1(bytes.first(std::min(bytes.size(), kShown)).toByteArray().toHex(' '));
    if (bytes.size() > kShown) text += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return text;
}

bool isCommandPrefix(quint8 byte) {
    return byte == kEsc || byte == kGs || byte == kDle || byte == kFs;
}

// The header of a GS v 0 slice with its data. Mode is 0 to 3 or '0' to '3'; '0' is 0x30, so the
// low two bits mean the same in both forms.
struct RasterSlice {
    int mode = 0;
    int widthBytes = 0;
    int rows = 0;
    QByteArray bits;  // rows × widthBytes, most significant bit leftmost

    bool doubleWidth() const { return mode & 1; }
    bool doubleHeight() const { return mode & 2; }
    // For example, 36 bytes in mode 1 (double width) print 36 × 8 × 2 = 576 dots.
    int printedWidthDots() const { return widthBytes * 8 * (doubleWidth() ? 2 : 1); }
};

// Receives the commands the parser recognises, in stream order.
class CommandSink {
public:
    virtual ~CommandSink() = default;
    virtual void raster(const RasterSlice& slice) = 0;
    virtual void feed(int dots) = 0;
    virtual void cut(Cut kind, int feedDots) = 0;
    virtual void beep(int times) = 0;
    virtual void realTimeStatus(int n) = 0;
    virtual void paperStatus() = 0;
    virtual void problem(const QString& text) = 0;
};

// Splits a byte stream into ESC/POS commands; the bytes may arrive in pieces
// of any size. A run of bytes no command matches is reported once, when the
// next command prefix (ESC, GS, DLE, FS) starts.
class StreamParser {
public:
    explicit StreamParser(CommandSink& sink) : sink_(sink) {}

    // Consumes data until all of it is read or, with rasterLimit >= 0, until
    // that many raster data bytes have arrived in total. Returns the bytes read.
    qsizetype feed(QByteArrayView data, qint64 rasterLimit) {
        qsizetype pos = 0;
        while (pos < data.size()) {
            // The limit is checked before each step, so the returned count can be less than
            // data.size(), and the caller counts only the bytes consumed.
            if (rasterLimit >= 0 && rasterBytes_ >= rasterLimit) break;
            if (slice_) {
                // Raster data is taken in bulk and never enters pending_, so its bytes are never
                // mistaken for commands.
                pos += takeRasterData(data.sliced(pos), rasterLimit);
            } else {
                readCommandByte(quint8(data[pos]));
                ++pos;
                // position_ counts every byte consumed, raster data included, and gives the
                // offsets named in problem messages.
                ++position_;
            }
        }
        return pos;
    }

    // Reports what the closed stream left unfinished.
    void finish() {
        flushUnknown();
        if (slice_) {
            sink_.problem(QStringLiteral("GS v 0 of %1×%2 bytes at byte %3 needs %4 data bytes, "
                                         "the connection closed after %5")
                              .arg(slice_->widthBytes)
                              .arg(slice_->rows)
                              .arg(commandStart_)
                              .arg(sliceNeeds_)
                              .arg(slice_->bits.size()));
        }
        if (!pending_.isEmpty()) {
            sink_.problem(
                QStringLiteral("incomplete command at byte %1 when the connection closed: %2")
                    .arg(commandStart_)
                    .arg(hex(pending_)));
        }
    }

    qint64 rasterBytes() const { return rasterBytes_; }

private:
    enum class Match { Complete, NeedMore, Unknown };

    qsizetype takeRasterData(QByteArrayView data, qint64 rasterLimit) {
        // The take is the smallest of what the slice still needs, what is available and what the
        // limit allows. A 72 × 24 slice needs 1728 bytes; with a limit of 1024, 1024 are taken,
        // feed stops, and the slice stays incomplete.
        qint64 take = std::min<qint64>(sliceNeeds_ - slice_->bits.size(), data.size());
        if (rasterLimit >= 0) take = std::min(take, rasterLimit - rasterBytes_);
        slice_->bits.append(data.first(take));
        rasterBytes_ += take;
        position_ += take;
        // A full slice goes to the sink and is cleared, so the next byte is read as a command
        // again.
        if (slice_->bits.size() == sliceNeeds_) {
            sink_.raster(*slice_);
            slice_.reset();
        }
        return take;
    }

    void readCommandByte(quint8 byte) {
        // While an unknown run is open, every byte that is not a prefix joins it, so the run is
        // reported once.
        if (!unknown_.isEmpty() && !isCommandPrefix(byte)) {
            unknown_.append(char(byte));
            return;
        }
        flushUnknown();
        continueCommand(byte);
    }

    void continueCommand(quint8 byte) {
        // commandStart_ is fixed at the command's first byte, so messages name where the command
        // began.
        if (pending_.isEmpty()) commandStart_ = position_;
        pending_.append(char(byte));
        const Match match = decode();
        if (match == Match::NeedMore) return;
        // A Complete or Unknown result both empty pending_; only NeedMore keeps it.
        QByteArray command = std::exchange(pending_, {});
        if (match == Match::Complete) return;
        // A prefix that breaks a command may well start the next one.
        const bool restart = command.size() > 1 && isCommandPrefix(byte);
        if (restart) command.chop(1);
        unknown_ = command;
        unknownStart_ = commandStart_;
        if (restart) {
            flushUnknown();
            continueCommand(byte);
        }
    }

    void flushUnknown() {
        if (unknown_.isEmpty()) return;
        sink_.problem(
            QStringLiteral("unknown bytes at byte %1: %2").arg(unknownStart_).arg(hex(unknown_)));
        unknown_.clear();
    }

    quint8 at(qsizetype i) const { return quint8(pending_[i]); }

    Match decode() {
        // One byte is NeedMore when it is a prefix. FS is a prefix but has no decoder, so FS and
        // its next byte fall to the default case as Unknown.
        if (pending_.size() < 2) return isCommandPrefix(at(0)) ? Match::NeedMore : Match::Unknown;
        switch (at(0)) {
            case kEsc:
                return decodeEsc();
            case kGs:
                return decodeGs();
            case kDle:
                return decodeDle();
            default:
                return Match::Unknown;
        }
    }

    Match decodeEsc() {
        const quint8 command = at(1);
        if (command == '@') return Match::Complete;  // nothing to reset: no modes are kept
        if (command == 'B') {                        // buzzer: n times, t × 50 ms each
            if (pending_.size() < 4) return Match::NeedMore;
            // Both n and t must be 1 to 9, or the command is Unknown; only n is passed on, and t
            // is not used.
            if (at(2) < 1 || at(2) > 9 || at(3) < 1 || at(3) > 9) return Match::Unknown;
            sink_.beep(at(2));
            return Match::Complete;
        }
        if (command != 'd' && command != 'J') return Match::Unknown;
        if (pending_.size() < 3) return Match::NeedMore;
        // ESC d n feeds n lines of kDotsPerLine dots each, and ESC J n feeds n dots.
        sink_.feed(command == 'd' ? at(2) * EscPosTestPrinter::kDotsPerLine : at(2));
        return Match::Complete;
    }

    Match decodeGs() {
        switch (at(1)) {
            case 'v':
                return decodeRasterHeader();
            case 'V':
                return decodeCut();
            case 'r':
                if (pending_.size() < 3) return Match::NeedMore;
                // GS r accepts n as the value 1 or the character '1'; anything else is Unknown.
                if (at(2) != 1 && at(2) != '1') return Match::Unknown;
                sink_.paperStatus();
                return Match::Complete;
            default:
                return Match::Unknown;
        }
    }

    Match decodeRasterHeader() {
        if (pending_.size() < 3) return Match::NeedMore;
        if (at(2) != '0') return Match::Unknown;
        if (pending_.size() < 4) return Match::NeedMore;
        const int mode = at(3);
        if (!(mode <= 3 || (mode >= '0' && mode <= '3'))) return Match::Unknown;
        // The header is eight bytes: GS v 0 m xL xH yL yH.
        if (pending_.size() < 8) return Match::NeedMore;
        RasterSlice slice;
        slice.mode = mode;
        // Width and height are little-endian: xL 0x48 with xH 0x00 gives 72 bytes, which is 576
        // dots.
        slice.widthBytes = at(4) + 256 * at(5);
        slice.rows = at(6) + 256 * at(7);
        sliceNeeds_ = qint64(slice.widthBytes) * slice.rows;
        // A header with no dots is reported and sets no slice, so the bytes after it are read as
        // commands.
        if (sliceNeeds_ == 0) {
            sink_.problem(QStringLiteral("GS v 0 at byte %1 has no dots").arg(commandStart_));
        } else {
            slice_ = std::move(slice);
        }
        return Match::Complete;
    }

    Match decodeCut() {
        if (pending_.size() < 3) return Match::NeedMore;
        // GS V takes 0 or '0' for a full cut and 1 or '1' for a partial one. 'A' and 'B' take one
        // more byte n, the dots fed before the cut.
        switch (at(2)) {
            case 0:
            case '0':
                sink_.cut(Cut::Full, 0);
                return Match::Complete;
            case 1:
            case '1':
                sink_.cut(Cut::Partial, 0);
                return Match::Complete;
            case 'A':
            case 'B':
                if (pending_.size() < 4) return Match::NeedMore;
                sink_.cut(at(2) == 'A' ? Cut::Full : Cut::Partial, at(3));
                return Match::Complete;
            default:
                return Match::Unknown;
        }
    }

    Match decodeDle() {
        // DLE EOT n is accepted only with n 1, 2 or 4.
        if (at(1) != 0x04) return Match::Unknown;
        if (pending_.size() < 3) return Match::NeedMore;
        if (at(2) != 1 && at(2) != 2 && at(2) != 4) return Match::Unknown;
        sink_.realTimeStatus(at(2));
        return Match::Complete;
    }

    CommandSink& sink_;
    QByteArray pending_;  // the command being read
    QByteArray unknown_;  // bytes no command matched
    // Set while a slice's data is still arriving.
    std::optional<RasterSlice> slice_;
    qint64 sliceNeeds_ = 0;
    // Raster data bytes over the whole connection; this is what the drop limit is compared with.
    qint64 rasterBytes_ = 0;
    qint64 position_ = 0;
    qint64 commandStart_ = 0;
    qint64 unknownStart_ = 0;
};

// Spreads each dot of a raster row over two, for the double width modes.
QByteArray doubledDots(QByteArrayView row) {
    // Each bit of a nibble becomes a pair of bits: 0b1010 becomes 0b11001100.
    const auto spread = [](quint8 nibble) {
        quint8 out = 0;
        for (int bit = 0; bit < 4; ++bit)
            if (nibble & (1 << bit)) out |= quint8(3 << (2 * bit));
        return out;
    };
    QByteArray out;
    out.reserve(row.size() * 2);
    for (const char byte : row) {
        // The high nibble goes first, so the leftmost dot stays leftmost.
        out.append(char(spread(quint8(byte) >> 4)));
        out.append(char(spread(quint8(byte) & 0x0F)));
    }
    return out;
}

// The paper since the last cut, as bands of raster rows and blank feeds.
class Paper {
public:
    void print(const RasterSlice& slice) {
        // The band's width comes from the printed width, so a double width slice gives a band
        // twice as wide as its data.
        Band band{slice.printedWidthDots() / 8, 0, {}};
        for (int row = 0; row < slice.rows; ++row) {
            QByteArrayView dots(slice.bits.constData() + qsizetype(row) * slice.widthBytes,
                                slice.widthBytes);
            const QByteArray printed = slice.doubleWidth() ? doubledDots(dots) : dots.toByteArray();
            // Double height stores each printed row twice.
            for (int copy = 0; copy < (slice.doubleHeight() ? 2 : 1); ++copy) {
                band.bits.append(printed);
                ++band.rows;
            }
        }
        bands_ << band;
    }
    void feed(int dots) {
        // A feed of zero or fewer dots adds nothing.
        if (dots > 0) bands_ << Band{0, dots, {}};
    }
    int rows() const {
        int total = 0;
        for (const Band& band : bands_)
            total += band.rows;
        return total;
    }
    void discard() { bands_.clear(); }

    // The ticket the cut separates: as wide as its widest slice, or as the
    // paper when it has none.
    QImage tear(int paperWidthDots) {
        int widthBytes = 0;
        for (const Band& band : bands_)
            widthBytes = std::max(widthBytes, band.widthBytes);
        // For example, bands of 72 and 48 bytes give a 576-dot image, and the narrower band fills
        // only its left part. Paper with only feeds takes the paper width.
        const int width = widthBytes > 0 ? widthBytes * 8 : paperWidthDots;
        const int height = rows();
        QImage image;
        // With no rows the image stays null, and a null ticket is stored all the same.
        if (height > 0) {
            image = QImage(width, height, QImage::Format_Mono);
            image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
            // Index 0 is white in the colour table, so the image starts blank and feed bands stay
            // white.
            image.fill(0);
            int y = 0;
            for (const Band& band : std::as_const(bands_))
                for (int row = 0; row < band.rows; ++row, ++y)
                    if (!band.bits.isEmpty())
                        std::copy_n(band.bits.constData() + qsizetype(row) * band.widthBytes,
                                    band.widthBytes, image.scanLine(y));
        }
        // The torn paper is cleared, so the next ticket starts empty.
        discard();
        return image;
    }

private:
    struct Band {
        int widthBytes = 0;
        int rows = 0;
        QByteArray bits;  // empty for a feed
    };
    QList<Band> bands_;
};

// The printer's state as its real-time status shows it.
struct Condition {
    bool paperOut = false;
    bool coverOpen = false;
    bool offline = false;  // for no reason the status names
    bool error = false;
    bool online() const { return !paperOut && !coverOpen && !offline && !error; }
};

quint8 statusByte(int n, const Condition& now) {
    constexpr quint8 kFixedBits = 0x12;
    // n 1 adds 0x08 when the printer is not online. n 2 adds a bit each for the cover, the paper
    // and an error. Any other n adds 0x60 when the paper is out.
    switch (n) {
        case 1:
            return kFixedBits | (now.online() ? 0 : 0x08);
        case 2:
            return kFixedBits | (now.coverOpen ? 0x04 : 0) | (now.paperOut ? 0x20 : 0) |
                   (now.error ? 0x40 : 0);
        default:
            return kFixedBits | (now.paperOut ? 0x60 : 0);
    }
}

// A command that waits its turn in the printer's buffer.
struct Command {
    enum class Kind { Raster, Feed, Cut, Beep, PaperStatus };
    Kind kind = Kind::Feed;
    int session = 0;  // the connection that sent it
    RasterSlice slice;
    // Dots to feed for Feed and Cut, and the number of beeps for Beep.
    int value = 0;  // dots to feed, or beeps
    Cut cut = Cut::Full;

    static Command of(Kind kind, int session) {
        Command command;
        command.kind = kind;
        command.session = session;
        return command;
    }
};

// What a connection hears and counts of the commands it sent.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void answer(quint8 byte) = 0;
    virtual void ticketCut() = 0;
    virtual void confirmed() = 0;
    virtual void unanswered() = 0;
};

// The printing mechanism behind every connection: the paper, and the buffer
// of commands it holds while it cannot print (no paper, cover open, offline,
// an error), which it prints in order once it can, whatever became of the
// connection that sent them.
class Mechanism {
public:
    explicit Mechanism(PrinterState& state) : state_(state) {}

    Condition condition() const {
        QMutexLocker lock(&state_.mutex);
        Condition now;
        now.paperOut = state_.fault == Fault::PaperEnd ||
                       (state_.fault == Fault::PaperEndDuringJob && state_.ranOut);
        now.coverOpen = state_.fault == Fault::CoverOpen;
        now.offline = state_.fault == Fault::Offline;
        now.error = state_.fault == Fault::Error;
        return now;
    }

    void attach(int session, Listener* listener) { listeners_.insert(session, listener); }
    void detach(int session) { listeners_.remove(session); }
    bool holds() const { return !held_.isEmpty(); }
    bool holdsFrom(int session) const {
        return std::any_of(held_.cbegin(), held_.cend(),
                           [&](const Command& c) { return c.session == session; });
    }
    int rowsUncut() const { return paper_.rows(); }
    void discardUncut() { paper_.discard(); }

    void submit(Command command) {
        held_.append(std::move(command));
        resume();
    }

    // Prints what it holds, in order, for as long as it can. Out of paper
    // with nothing else waiting, it still tells its paper's state.
    void resume() {
        // Commands run strictly in order: the first one that cannot run stops the loop and keeps
        // everything behind it held.
        while (!held_.isEmpty()) {
            const Condition now = condition();
            const bool onlyPaperMissing =
                now.paperOut && !now.coverOpen && !now.offline && !now.error;
            const bool asksPaper = held_.first().kind == Command::Kind::PaperStatus;
            if (!now.online() && !(onlyPaperMissing && asksPaper)) return;
            execute(held_.takeFirst());
        }
    }

private:
    void execute(const Command& command) {
        switch (command.kind) {
            case Command::Kind::Raster:
                paper_.print(command.slice);
                break;
            case Command::Kind::Feed:
                paper_.feed(command.value);
                break;
            case Command::Kind::Cut:
                paper_.feed(command.value);
                // The listener is null when the connection that sent the cut has closed; the
                // ticket is stored all the same.
                if (Listener* listener = listeners_.value(command.session)) listener->ticketCut();
                // The cut's feed is added before the paper is torn, so it ends up in this ticket.
                state_.addTicket(paper_.tear(state_.currentPaperWidth()), command.cut);
                break;
            case Command::Kind::Beep:
                state_.addBeeps(command.value);
                break;
            case Command::Kind::PaperStatus:
                answerPaperStatus(command.session);
                break;
        }
    }

    // After everything before it: the paper as it is now, which may have run
    // out right after the cut before it.
    void answerPaperStatus(int session) {
        Listener* listener = listeners_.value(session);
        // Under NeverAnswer, the question is counted as unanswered and no confirmation is
        // recorded.
        if (state_.currentFault() == Fault::NeverAnswer) {
            if (listener) listener->unanswered();
            return;
        }
        state_.addConfirmation();
        // A confirmation is counted even when the asking connection has gone; it is only written
        // to a connection that is still attached.
        if (!listener) return;
        listener->answer(condition().paperOut ? 0x0C : 0x00);
        listener->confirmed();
    }

    PrinterState& state_;
    Paper paper_;
    QList<Command> held_;
    // From connection number to listener; detach removes the entry, so commands held from a closed
    // connection reach no listener.
    QHash<int, Listener*> listeners_;
};

// One client connection: parses what it sends into the mechanism and answers
// real-time status requests at once.
class Session final : public CommandSink, public Listener {
public:
    Session(PrinterState& state, Mechanism& mechanism, QTcpSocket* socket)
        : state_(state), mechanism_(mechanism), socket_(socket), claim_(state.claimFault()) {
        record_.number = state.nextConnectionNumber();
        mechanism_.attach(record_.number, this);
    }

    int number() const { return record_.number; }
    QTcpSocket* socket() const { return socket_; }

    // Reads what has arrived; false when the fault wants the connection dropped.
    bool readAvailable() {
        const QByteArray data = socket_->readAll();
        // A limit applies only under DropMidJob and is at least 1; otherwise -1 means no limit.
        const qint64 limit = state_.currentFault() == Fault::DropMidJob
                                 ? std::max(1, state_.currentDropAfter())
                                 : -1;
        const qsizetype used = parser_.feed(data, limit);
        // Only the consumed bytes are recorded; the rest of this read is left unrecorded, since
        // the connection is being dropped.
        state_.addReceived(QByteArrayView(data).first(used));
        record_.bytes += used;
        // False once the raster bytes reach the limit.
        return limit < 0 || parser_.rasterBytes() < limit;
    }

    void close(bool dropped) {
        mechanism_.detach(record_.number);
        // A dropped connection is aborted without finish, so nothing is reported about a command
        // it left unfinished.
        if (dropped) {
            socket_->abort();
        } else {
            parser_.finish();
        }
        // What the printer still holds prints later; what it printed of an
        // unfinished ticket is torn off.
        if (!mechanism_.holds()) {
            if (!dropped && mechanism_.rowsUncut() > 0)
                problem(QStringLiteral("the connection closed with %1 printed rows not cut")
                            .arg(mechanism_.rowsUncut()));
            mechanism_.discardUncut();
        }
        // Questions still held at close count as unanswered; they are never answered to this
        // connection, since it is detached.
        record_.unanswered += heldQuestions_;
        record_.dropped = dropped;
        // The claim is released before the record is added, so a fault used up by this connection
        // is already cleared when connectionClosed is emitted.
        state_.releaseFault(claim_);
        state_.addConnection(record_);
    }

    // Listener
    void answer(quint8 byte) override {
        socket_->write(QByteArray(1, char(byte)));
        socket_->flush();
    }
    void ticketCut() override { ++record_.tickets; }
    void confirmed() override {
        ++record_.confirmations;
        --heldQuestions_;
    }
    void unanswered() override {
        ++record_.unanswered;
        --heldQuestions_;
    }

private:
    void raster(const RasterSlice& slice) override {
        state_.noteSlice(slice.rows);
        const int paperWidth = state_.currentPaperWidth();
        if (slice.printedWidthDots() > paperWidth)
            problem(QStringLiteral("a slice %1 dots wide is wider than the paper's %2")
                        .arg(slice.printedWidthDots())
                        .arg(paperWidth));
        state_.runOutIfDuringJob();
        Command command = Command::of(Command::Kind::Raster, record_.number);
        command.slice = slice;
        mechanism_.submit(std::move(command));
    }

    void feed(int dots) override {
        Command command = Command::of(Command::Kind::Feed, record_.number);
        command.value = dots;
        mechanism_.submit(std::move(command));
    }

    void cut(Cut kind, int feedDots) override {
        Command command = Command::of(Command::Kind::Cut, record_.number);
        command.value = feedDots;
        command.cut = kind;
        mechanism_.submit(std::move(command));
    }

    void beep(int times) override {
        Command command = Command::of(Command::Kind::Beep, record_.number);
        command.value = times;
        mechanism_.submit(std::move(command));
    }

    void realTimeStatus(int n) override {
        if (state_.currentFault() == Fault::NeverAnswer) {
            ++record_.unanswered;
            return;
        }
        // Answered at once from the current condition, even while commands are held.
        answer(statusByte(n, mechanism_.condition()));
    }

    void paperStatus() override {
        // Counted before submit, because submit may answer right away and decrease the count in
        // confirmed or unanswered.
        ++heldQuestions_;
        mechanism_.submit(Command::of(Command::Kind::PaperStatus, record_.number));
    }

    void problem(const QString& text) override {
        ++record_.errors;
        state_.addError(QStringLiteral("connection %1: %2").arg(record_.number).arg(text));
    }

    PrinterState& state_;
    Mechanism& mechanism_;
    QTcpSocket* socket_;
    PrinterState::FaultClaim claim_;
    StreamParser parser_{*this};
    Connection record_;
    int heldQuestions_ = 0;  // GS r 1 received, neither answered nor refused yet
};

// Accepts connections and hands them, one at a time, to a Session.
class Server : public QObject {
public:
    explicit Server(PrinterState& state) : state_(state), mechanism_(state) {
        connect(&server_, &QTcpServer::newConnection, this, &Server::serveNext);
    }

    ~Server() override {
        // Sockets still open are closed with the server; nobody must hear of it.
        for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
            socket->disconnect(this);
    }

    bool listen(quint16 port) {
        if (server_.listen(QHostAddress::LocalHost, port)) return true;
        state_.addError(
            QStringLiteral("cannot listen on port %1: %2").arg(port).arg(server_.errorString()));
        return false;
    }
    quint16 port() const { return server_.serverPort(); }

    // The fault changed: what the printer holds may print now.
    void faultChanged() { mechanism_.resume(); }

private:
    void serveNext() {
        // Only one session runs at a time; further connections wait in the server's queue until
        // endCurrent schedules serveNext again.
        if (session_ || !server_.hasPendingConnections()) return;
        QTcpSocket* socket = server_.nextPendingConnection();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        session_ = std::make_unique<Session>(state_, mechanism_, socket);
        const int number = session_->number();
        connect(socket, &QTcpSocket::readyRead, this, &Server::readCurrent);
        // Queued, so that a disconnection noticed while answering never ends
        // the session from inside its own call.
        connect(
            socket, &QTcpSocket::disconnected, this, [this, number] { clientLeft(number); },
            Qt::QueuedConnection);
        // Reads the data that arrived before readyRead was connected.
        readCurrent();
        // When the socket is already unconnected, the session is ended here directly.
        if (session_ && socket->state() == QAbstractSocket::UnconnectedState) clientLeft(number);
    }

    void readCurrent() {
        if (session_ && !session_->readAvailable()) endCurrent(true);
    }

    void clientLeft(int number) {
        // The number check ignores a queued disconnect that arrives for a session already ended.
        if (!session_ || session_->number() != number) return;
        // Reads whatever is still buffered before closing, so the last bytes are parsed.
        readCurrent();
        if (session_) endCurrent(false);
    }

    void endCurrent(bool dropped) {
        QTcpSocket* socket = session_->socket();
        // Cut off from the server first, so the socket's later signals reach no slot while it is
        // closed and deleted.
        socket->disconnect(this);
        session_->close(dropped);
        session_.reset();
        socket->deleteLater();
        mechanism_.resume();  // a fault for that connection only may have cleared
        // Queued, so the next connection is taken only after this call and its callers return.
        QMetaObject::invokeMethod(this, &Server::serveNext, Qt::QueuedConnection);
    }

    PrinterState& state_;
    QTcpServer server_;
    Mechanism mechanism_;
    std::unique_ptr<Session> session_;  // after server_: gone before its sockets
};
}  // namespace

// Runs the server and its event loop; everything it creates lives and dies here.
class PrinterThread : public QThread {
public:
    PrinterThread(PrinterState& state, quint16 port) : state_(state), requestedPort_(port) {}

    bool waitUntilListening() {
        QMutexLocker lock(&readyMutex_);
        // Loops on the flag, so a wake-up that comes before ready_ is set keeps waiting.
        while (!ready_)
            readyChanged_.wait(&readyMutex_);
        return listening_;
    }

protected:
    void run() override {
        // Built inside run, so the server, its sockets and the mechanism belong to this thread and
        // die with it.
        Server server(state_);
        const bool listening = server.listen(requestedPort_);
        {
            QMutexLocker lock(&state_.mutex);
            state_.port = listening ? server.port() : 0;
            // The call is posted to the server, and so runs on the printer's thread, whichever
            // thread sets the fault.
            state_.faultChanged = [&server] {
                QMetaObject::invokeMethod(&server, [&server] { server.faultChanged(); });
            };
        }
        {
            QMutexLocker lock(&readyMutex_);
            listening_ = listening;
            ready_ = true;
            readyChanged_.wakeAll();
        }
        // The event loop runs only while listening; otherwise run returns at once and start joins
        // the thread.
        if (listening) exec();
        QMutexLocker lock(&state_.mutex);
        // Cleared before server is destroyed at the end of run.
        state_.faultChanged = nullptr;
    }

private:
    PrinterState& state_;
    quint16 requestedPort_;
    QMutex readyMutex_;
    QWaitCondition readyChanged_;
    bool ready_ = false;
    bool listening_ = false;
};

QString EscPosTestPrinter::Connection::summary() const {
    return QStringLiteral(
               "connection %1: %2 bytes, %3 tickets, %4 confirmations, %5 unanswered, "
               "%6 errors, %7")
        .arg(number)
        .arg(bytes)
        .arg(tickets)
        .arg(confirmations)
        .arg(unanswered)
        .arg(errors)
        .arg(dropped ? QStringLiteral("dropped by the printer")
                     : QStringLiteral("closed by the client"));
}

EscPosTestPrinter::EscPosTestPrinter(QObject* parent)
    : QObject(parent), state_(std::make_unique<PrinterState>(*this)) {}

EscPosTestPrinter::~EscPosTestPrinter() {
    stop();
}

bool EscPosTestPrinter::start(quint16 port) {
    // Already running: returns true, and the new port is ignored.
    if (thread_) return true;
    thread_ = std::make_unique<PrinterThread>(*state_, port);
    thread_->start();
    // Blocks until the thread has tried to listen; on failure the thread has already finished, so
    // it is joined and dropped.
    if (thread_->waitUntilListening()) return true;
    thread_->wait();
    thread_.reset();
    return false;
}

void EscPosTestPrinter::stop() {
    if (!thread_) return;
    thread_->quit();
    // Joins the thread, so no more signals are emitted after stop returns; port then reads 0.
    thread_->wait();
    thread_.reset();
    QMutexLocker lock(&state_->mutex);
    state_->port = 0;
}

quint16 EscPosTestPrinter::port() const {
    return state_->read(&PrinterState::port);
}

QString EscPosTestPrinter::uri() const {
    return QStringLiteral("socket://127.0.0.1:%1").arg(port());
}

void EscPosTestPrinter::setPaperWidth(int dots) {
    QMutexLocker lock(&state_->mutex);
    state_->paperWidth = dots;
}

void EscPosTestPrinter::setFault(Fault fault, int forConnections) {
    {
        QMutexLocker lock(&state_->mutex);
        state_->fault = fault;
        // A negative count is kept as 0, which means the fault does not expire.
        state_->faultConnectionsLeft = std::max(0, forConnections);
        state_->ranOut = false;
        // A new generation, so a claim taken under an earlier fault cannot clear this one.
        ++state_->generation;
    }
    // Lets the mechanism print what it holds if the new fault allows it.
    state_->wakePrinter();
}

void EscPosTestPrinter::setPaperEndAfterTicket(int ticket) {
    QMutexLocker lock(&state_->mutex);
    state_->paperEndAfterTicket = ticket;
}

EscPosTestPrinter::Fault EscPosTestPrinter::fault() const {
    return state_->currentFault();
}

void EscPosTestPrinter::setDropAfterRasterBytes(int bytes) {
    QMutexLocker lock(&state_->mutex);
    state_->dropAfter = std::max(1, bytes);
}

QList<QImage> EscPosTestPrinter::tickets() const {
    return state_->read(&PrinterState::tickets);
}

QList<EscPosTestPrinter::Cut> EscPosTestPrinter::cuts() const {
    return state_->read(&PrinterState::cuts);
}

QByteArray EscPosTestPrinter::received() const {
    return state_->read(&PrinterState::received);
}

int EscPosTestPrinter::confirmations() const {
    return state_->read(&PrinterState::confirmations);
}

QStringList EscPosTestPrinter::errors() const {
    return state_->read(&PrinterState::errors);
}

QList<EscPosTestPrinter::Connection> EscPosTestPrinter::connections() const {
    return state_->read(&PrinterState::connections);
}

int EscPosTestPrinter::beeps() const {
    return state_->read(&PrinterState::beeps);
}

int EscPosTestPrinter::largestSliceRows() const {
    return state_->read(&PrinterState::largestSlice);
}

bool EscPosTestPrinter::waitForTickets(int count, int timeoutMs) const {
    // True once at least count tickets are stored, checked through waitFor with the given timeout.
    return waitFor([&] { return tickets().size() >= count; }, timeoutMs);
}

bool EscPosTestPrinter::waitForConnections(int closedCount, int timeoutMs) const {
    return waitFor([&] { return connections().size() >= closedCount; }, timeoutMs);
}

namespace {
// The one table for both lookups: faultName returns an empty string for an unlisted value, and
// faultFromName returns nullopt for an unknown name.
const QList<std::pair<Fault, QString>> kFaultNames{
    {Fault::None, QStringLiteral("none")},
    {Fault::PaperEnd, QStringLiteral("paper-end")},
    {Fault::PaperEndDuringJob, QStringLiteral("paper-end-during-job")},
    {Fault::CoverOpen, QStringLiteral("cover-open")},
    {Fault::Offline, QStringLiteral("offline")},
    {Fault::Error, QStringLiteral("error")},
    {Fault::DropMidJob, QStringLiteral("drop-mid-job")},
    {Fault::NeverAnswer, QStringLiteral("never-answer")},
};
}  // namespace

QString EscPosTestPrinter::faultName(Fault fault) {
    for (const auto& [value, name] : kFaultNames)
        if (value == fault) return name;
    return {};
}

std::optional<EscPosTestPrinter::Fault> EscPosTestPrinter::faultFromName(const QString& name) {
    for (const auto& [value, text] : kFaultNames)
        if (text == name) return value;
    return std::nullopt;
}

}  // namespace testprinter
