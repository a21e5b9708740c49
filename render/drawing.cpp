#include "render/drawing.h"

#include <algorithm>
#include <limits>

#include "data/regional.h"
#include "render/datakeys.h"
#include "render/fieldprinters.h"
#include "render/layout.h"

namespace render {
namespace {

const QString kYes = QStringLiteral("S");
const QString kNo = QStringLiteral("N");

// What one walk over the elements draws. The header walks them twice, first
// the drawings and then the texts, each time testing every element against
// the page's bottom before looking at it; an item line walks the item
// elements once, shifted down by the line's offset, and never draws pictures.
struct ElementWalk {
    bool pageTest;
    bool itemElementsOnly;
    bool shapes;
    bool texts;
    bool pictures;
};
constexpr ElementWalk kHeaderDrawings{true, false, true, false, true};
constexpr ElementWalk kHeaderTexts{true, false, false, true, false};
constexpr ElementWalk kItemLine{false, true, true, true, false};

// Line spacing is a 32-bit column; keeping it there keeps spacing × line in 64 bits.
qint64 asInt32(qint64 value) {
    return std::clamp<qint64>(value, std::numeric_limits<qint32>::min(),
                              std::numeric_limits<qint32>::max());
}

class Drawing {
public:
    Drawing(engine::Report& report, const Ticket& ticket, const Scale& scale)
        : report_(report), ticket_(ticket), format_(*ticket.format), scale_(scale) {}

    // Everything on the current page that is not an item line, showing the
    // values of the row the page starts with.
    void header(qsizetype row) {
        report_.SetPen(engine::PenStyle::Solid, 2);
        drawElements(kHeaderDrawings, 0);
        drawElements(kHeaderTexts, 0);
        drawFields(kNo, row, 0);
    }

    // Each page holds at most the format's item capacity; an item that does
    // not fit starts a new page with the header, or is left off.
    void detail() {
        const qint64 capacity = format_.itemCapacity();
        const qint64 spacing = asInt32(format_.lineSpacing);
        qint64 onPage = 0;
        for (qsizetype row = 0; row < ticket_.rows.size();) {
            if (onPage < capacity) {
                // The offset is whole layout units first, converted once.
                const double offset = toInches(spacing * onPage, scale_.y);
                drawElements(kItemLine, offset);
                drawFields(kYes, row, offset);
                ++onPage;
                ++row;
            } else if (format_.continuesOnNewPage()) {
                report_.NewPage();
                onPage = 0;
                header(row);
            } else {
                ++row;  // no room and no new page: the item is left off
            }
        }
    }

private:
    void drawElements(const ElementWalk& walk, double offset) {
        for (const FormatElement& e : format_.elements) {
            if (walk.itemElementsOnly && (e.liquida == kYes || e.repite != kYes)) continue;
            const double x = toInches(e.posX, scale_.x);
            const double y = toInches(e.posY, scale_.y) + offset;
            const double w = toInches(e.width, scale_.x);
            const double h = toInches(e.height, scale_.y);
            // Below the sheet starts a new page, even for what this walk skips.
            if (walk.pageTest && y > report_.PageHeight()) report_.NewPage();
            if (e.liquida == kYes) continue;
            if (walk.shapes && e.kind == QLatin1String("L")) {
                report_.MoveTo(x, y);
                report_.LineTo(x + w, y + h);
            } else if (walk.shapes && e.kind == QLatin1String("C")) {
                report_.Rectangle(x, y, x + w, y + h);
            } else if (walk.texts && e.kind == QLatin1String("T")) {
                setFont(e.font, e.size);
                report_.PrintAt(x, y, e.text);
            } else if (walk.pictures && e.kind == QLatin1String("G")) {
                // Pictures always stretch to the point one inch from the top-left corner.
                report_.StretchImage(x, y, 1.0, 1.0, format_.pictures->picture(e.image));
            }
        }
    }

    // The font is set for every field that prints on this line, also when its
    // key shows nothing here.
    void drawFields(const QString& repite, qsizetype row, double offset) {
        const TicketRow shown = ticket_.rows.value(row);
        for (const FormatField& f : format_.fields) {
            if (f.imprime != kYes || f.repite != repite || f.liquida == kYes) continue;
            const double x = toInches(f.posX, scale_.x);
            const double y = toInches(f.posY, scale_.y) + offset;
            setFont(f.font, f.size);
            const DataKey* key = findDataKey(f.key);
            if (!key || isHeaderKey(*key) != (repite == kNo)) continue;
            if (isNumberKey(*key)) {
                imprima_numero(report_, shown.numbers.value(f.key), x, y,
                               key->source == KeySource::ItemCurrency, f.decimals);
            } else if (const auto text = textOf(*key, shown)) {
                imprima_cadena(report_, *text, x, y, f.window);
            }
        }
    }

    // An audit value prints only when there is one.
    std::optional<QString> textOf(const DataKey& key, const TicketRow& shown) const {
        const auto audited = [](const QString& value) {
            return value.isEmpty() ? std::nullopt : std::optional(value);
        };
        switch (key.source) {
            case KeySource::PrintingTime:
                return data::regional::longTime(ticket_.printedAt.time());
            case KeySource::AuditDate:
                return audited(ticket_.audit.date);
            case KeySource::AuditTime:
                return audited(ticket_.audit.time);
            case KeySource::AuditUser:
                return audited(ticket_.audit.user);
            default:
                return shown.texts.value(QLatin1String(key.key));
        }
    }

    void setFont(const QString& face, std::optional<qint64> size) {
        const ResolvedFont font = resolveFont(face, size, format_.font, format_.size);
        report_.SetFont(font.face, font.size);
    }

    engine::Report& report_;
    const Ticket& ticket_;
    const TicketFormat& format_;
    Scale scale_;
};

}  // namespace

Scale Scale::of(const engine::Report& page) {
    return Scale{layoutScale(page.PageWidth(), kLayoutWidth),
                 layoutScale(page.PageHeight(), kLayoutHeight)};
}

Scale drawTicket(engine::Report& report, const Ticket& ticket) {
    const Scale scale = Scale::of(report);
    Drawing drawing(report, ticket, scale);
    drawing.header(0);
    drawing.detail();
    return scale;
}

}  // namespace render
