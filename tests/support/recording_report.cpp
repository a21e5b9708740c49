/*
 * Implements the recording double. Each engine call appends one text line to calls, with numbers
 * at four decimals. RunJob plays the job's callbacks in order and counts jobs and pages. Tests
 * then filter the lines with only() or inspect images and the returned JobResult.
 */
#include "recording_report.h"

namespace {
QString num(double v) {
    return QString::number(v, 'f', 4);
}
QString xy(double x, double y) {
    return num(x) + "," + num(y);
}
}  // namespace

engine::JobResult RecordingReport::RunJob(const engine::JobCallbacks& job) {
    ++jobs;
    // Each job starts at one page and NewPage adds one, so a job with two NewPage calls reports 3
    // pages.
    pages_ = 1;
    calls << "RunJob";
    try {
        if (job.OnBeforePrint) job.OnBeforePrint(*this);
        if (whilePageDrawn) whilePageDrawn();
        if (job.OnPrint) job.OnPrint(*this);
        // value() gives an empty string when printers is empty or selected_ is out of range.
        if (job.OnDeliver) job.OnDeliver(printers.value(selected_));
    } catch (...) {
        calls << "AbortJob";
        // Rethrown after recording, so the caller still sees the exception and no EndJob or result
        // follows.
        throw;
    }
    calls << "EndJob";
    engine::JobResult result;
    result.outcome = engine::JobOutcome::Printed;
    result.printer = printers.value(selected_);
    result.pages = pages_;
    return result;
}

void RecordingReport::SelectPrinter(int index) {
    // An out-of-range index leaves the choice unchanged, and -1 picks the default printer only if
    // it is listed. The choice persists across jobs, and the call is recorded either way.
    if (index >= 0 && index < printers.size()) selected_ = index;
    if (index == -1 && printers.contains(defaultPrinter))
        selected_ = int(printers.indexOf(defaultPrinter));
    calls << QString("SelectPrinter(%1)").arg(index);
}
void RecordingReport::SetPaperSize(double w, double h) {
    calls << "SetPaperSize(" + xy(w, h) + ")";
}
void RecordingReport::SetTitle(const QString& t) {
    calls << "SetTitle(" + t + ")";
}
void RecordingReport::SetPen(engine::PenStyle s, int w) {
    calls << QString("SetPen(%1,%2)").arg(int(s)).arg(w);
}
void RecordingReport::SetFont(const QString& f, int size) {
    calls << QString("SetFont(%1,%2)").arg(f).arg(size);
}
void RecordingReport::PrintAt(double x, double y, const QString& t) {
    calls << "PrintAt(" + xy(x, y) + "," + t + ")";
}
void RecordingReport::PrintRightAt(double x, double y, const QString& t) {
    calls << "PrintRightAt(" + xy(x, y) + "," + t + ")";
}
void RecordingReport::MoveTo(double x, double y) {
    calls << "MoveTo(" + xy(x, y) + ")";
}
void RecordingReport::LineTo(double x, double y) {
    calls << "LineTo(" + xy(x, y) + ")";
}
void RecordingReport::Rectangle(double x1, double y1, double x2, double y2) {
    calls << "Rectangle(" + xy(x1, y1) + "," + xy(x2, y2) + ")";
}
void RecordingReport::StretchImage(double x1, double y1, double x2, double y2, const QImage& img) {
    images << img;
    calls << QString("StretchImage(%1,%2,%3x%4)")
                 .arg(xy(x1, y1), xy(x2, y2))
                 .arg(img.width())
                 .arg(img.height());
}
void RecordingReport::NewPage() {
    ++pages_;
    calls << "NewPage";
}

QStringList RecordingReport::only(const QStringList& names) const {
    QStringList out;
    for (const QString& c : calls) {
        // The name is the text before the first '(', so a bare entry like "NewPage" is matched
        // whole.
        const QString head = c.section('(', 0, 0);
        if (names.contains(head)) out << c;
    }
    return out;
}
