#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

#include "engine/escpos.h"

namespace engine {

// A kitchen printer the program talks ESC/POS to, without CUPS, as
// termicas.cfg registers it: "socket://HOST[:PORT]" (raw TCP, 9100 by
// default) or "file:PATH" (a device such as /dev/usb/lp0), with options in
// the query: dots=N (printable width at 203 dpi: 576 on 80 mm rolls, 384 on
// 58 mm, 512 on some models), cut=partial|full|none, status=off (for
// printers that answer no status question) and timeout=S (seconds each wait
// may take, 5 by default).
struct ThermalPrinter {
    enum class Link { Socket, Device };

    QString name;
    QString uri;
    Link link = Link::Socket;
    QString host;
    quint16 port = 9100;
    QString path;
    int dots = 576;
    escpos::Cut cut = escpos::Cut::Partial;
    bool status = true;
    int timeoutMs = 5000;

    // The sheet a job gets when its format names no paper: the roll.
    double rollInches() const;
};

// The printer an address registers, or nullopt with the reason in `why`.
std::optional<ThermalPrinter> thermalPrinter(const QString& name, const QString& uri, QString* why);

inline constexpr int kThermalDpi = 203;

// The pages of one job as a roll printer prints them: each page is drawn at
// 203 dpi, its printable width centred on the sheet (what falls outside is
// clipped), trimmed below its last drawn row, fed a little so the cutter
// misses it, and cut: a two-page ticket comes out as two cut tickets.
class RollPages {
public:
    RollPages(const ThermalPrinter& printer, double sheetWidthInches, double sheetHeightInches);

    // The page being drawn. Draw with `offset` applied: the sheet's left
    // edge lies left of the printable dots.
    QImage& page() { return page_; }
    double leftOffsetDots() const { return offset_; }
    // Ends the page being drawn and starts a blank one.
    void nextPage();
    // The whole job as ESC/POS: initialise, then each page's raster, feed and cut.
    QByteArray finish();
    // The trimmed one-bit pages of the job so far (for tests and the preview).
    const QList<QImage>& pages() const { return done_; }

    static constexpr int kFeedDots = 24;  // 3 mm between the last row and the cut

private:
    void blank();
    void endPage();

    const ThermalPrinter& printer_;
    int heightDots_;
    double offset_;
    QImage page_;
    QList<QImage> done_;
};

// The page's rows down to its last drawn one, as one-bit dots. Pages are drawn
// in black and white only (text without greys, pictures dithered), so one
// channel tells a dot.
QImage trimmedDots(const QImage& page);

// One job's conversation with a printer. Every wait is bounded by the
// printer's timeout and lets the program's events through, so a printer that
// vanished costs at most its timeouts and the window stays alive.
class ThermalLink {
public:
    explicit ThermalLink(const ThermalPrinter& printer);
    ~ThermalLink();
    ThermalLink(const ThermalLink&) = delete;
    ThermalLink& operator=(const ThermalLink&) = delete;

    // Whether the printer can print now: nullopt when ready. Throws
    // PrintError when it cannot be reached or does not answer.
    std::optional<escpos::Problem> problem();
    // The job's bytes, then the printer's word that it printed them: throws
    // PrintError (nothing counted as printed) when it is not ready before,
    // the bytes do not all go, or it does not confirm after.
    void print(const QByteArray& job) {
        send(job);
        confirm();
    }
    // The two halves of print(): ready, then every byte (and the question
    // GS r 1 behind them); then the answer to it.
    void send(const QByteArray& job);
    void confirm();
    // False when the printer never answers status questions (status=off, or a
    // device that reads nothing back): its jobs count once written.
    bool confirms() const;

    // A socket or a device: bytes out, answers in.
    class Channel;

private:
    void open();
    std::optional<char> ask(const QByteArray& question);

    const ThermalPrinter& printer_;
    std::unique_ptr<Channel> channel_;
    bool answers_ = true;
};

}  // namespace engine
