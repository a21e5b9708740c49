#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/escpos.h"
#include "engine/receipt_address.h"

namespace engine {

// Bytes out, answers in: a socket, a device, or a test's stand-in in memory.
class Channel {
public:
    virtual ~Channel() = default;
    // Every byte within the time, or false (the link dropped or stalled).
    virtual bool write(const QByteArray& bytes, int timeoutMs) = 0;
    // One byte of answer, or nullopt when none came within the time or the
    // link dropped.
    virtual std::optional<char> read(int timeoutMs) = 0;
    // Forgets what arrived unasked.
    virtual void discardInput() = 0;
    // False when nothing can ever be read back (a plain file, a device
    // opened for writing only).
    virtual bool canAnswer() const = 0;
    // False once the link dropped.
    virtual bool isOpen() const = 0;
};

// The printer's socket or device, open. Every wait on it is bounded by the
// printer's timeout and lets the program's events through, so a printer that
// vanished costs at most its timeouts and the window stays alive. Throws
// PrinterUnavailable when it cannot be reached.
std::unique_ptr<Channel> openChannel(const ThermalPrinter& printer);

// What a link says while it waits for a ticket's confirmation.
struct LinkWatch {
    // The printer holds the ticket (it has every byte of it) until `cause`
    // goes ("sin papel"); told again when the cause changes, and with an
    // empty cause when the printer is back online.
    std::function<void(const QString& cause)> holding = {};
    // True once the wait should end, as when the program stops.
    std::function<bool()> stopRequested = {};
};

// How a ticket's wait ended without failing.
struct Confirmation {
    // The printer answered GS r 1: everything before it, the cut included,
    // has been executed. False for a printer that cannot answer, and for a
    // wait that ended before the answer (see ReceiptLink::confirm).
    bool confirmed = false;
    // The answer said the paper is at its end: this ticket is out, the next
    // one will wait for paper.
    bool paperEndAfter = false;
    // Why the wait ended without an answer, for the shop: empty when
    // confirmed or when the printer cannot answer.
    QString unconfirmedBecause;
};

// One conversation with a receipt printer: whether it can print, the job's
// bytes, and its word that the ticket came out.
class ReceiptLink {
public:
    // How often the printer is asked for its state while a ticket's
    // confirmation is awaited.
    static constexpr int kPollMs = 250;

    // `answers`: false for a printer that cannot answer (status=off, a
    // device that reads nothing back); its jobs count once written.
    ReceiptLink(const ThermalPrinter& printer, Channel& channel, bool answers);

    bool answers() const { return answers_; }

    // DLE EOT 1, 2 and 4 at once: nullopt when the printer can print. Throws
    // PrinterUnavailable when it does not answer. A device that reads
    // nothing back is not asked again (answers() turns false).
    std::optional<escpos::Problem> status();

    // Every byte of the job, with GS r 1 behind them when the printer
    // answers; PrinterUnavailable ("conexión cortada") when they do not all
    // go. Ask status() first.
    void transmit(const QByteArray& job);
    // status(), then transmit(): a printer that is not ready throws
    // PrinterUnavailable with the cause and gets nothing.
    void send(const QByteArray& job);

    // Waits for the answer to GS r 1, asking DLE EOT every kPollMs meanwhile:
    // - any answer means the ticket came out (its paper bits only warn about
    //   the next one);
    // - a printer that is offline (no paper, cover open, an error) holds the
    //   ticket and prints it once the cause goes: the wait goes on without a
    //   deadline, `watch.holding` hears why, and the ticket is never sent
    //   again;
    // - an online printer silent for the printer's timeout fails the job
    //   (PrinterUnavailable, "no confirmó la comanda"), and so does a link
    //   that drops before the printer showed it held the ticket ("conexión
    //   cortada"): nothing says the printer kept what it got, and a ticket
    //   printed twice is better than one lost;
    // - a stop request, or a link that drops while the printer holds the
    //   ticket, ends the wait: the ticket counts as sent but unconfirmed.
    // Time counts as the waits that heard nothing, so a stand-in channel
    // that answers at once runs the same logic without real waiting.
    Confirmation confirm(const LinkWatch& watch = {});

private:
    std::optional<char> readStatusAnswer(int timeoutMs);
    [[noreturn]] void fail(const QString& cause, const QString& message) const;

    const ThermalPrinter& printer_;
    Channel& channel_;
    bool answers_;
};

}  // namespace engine
