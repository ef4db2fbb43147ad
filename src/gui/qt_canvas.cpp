#include "gui/qt_canvas.h"

#include <QPaintEngine>
#include <QPen>
#include <QPolygon>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "gui/font_faces.h"

namespace qz {

namespace {

QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

QString toQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QPolygon toQPolygon(std::span<const Point> points) {
  QPolygon polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const Point& p : points) polygon.append(QPoint(p.x, p.y));
  return polygon;
}

bool imageTakesRasterOps(const QImage& image) {
  return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

QColor QtCanvas::colourOf(Colour colour) const {
  return toQColor(m_colourMap ? m_colourMap(shownColour(colour)) : colour);
}

QColor toQColor(Colour colour) {
  const Colour shown = shownColour(colour);
  return QColor(redOf(shown), greenOf(shown), blueOf(shown));
}

QFont toQFont(const FontSpec& spec) {
  QStringList families;
  for (const std::string& family : familiesFor(spec.face)) families << QString::fromStdString(family);
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(std::max(1, spec.pixelHeight()));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight, 1, 1000)));
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  return font;
}

QtCanvas::QtCanvas(QImage& image)
    : m_ownPainter(std::make_unique<QPainter>(&image)), m_painter(*m_ownPainter) {
  m_supportsXor = m_painter.isActive() && imageTakesRasterOps(image);
  setUp();
}

QtCanvas::QtCanvas(QPainter& painter) : m_painter(painter) {
  if (m_painter.isActive()) {
    m_painter.save();
    const QPaintEngine* engine = m_painter.paintEngine();
    const QPaintDevice* device = m_painter.device();
    m_supportsXor = engine != nullptr && engine->hasFeature(QPaintEngine::RasterOpModes) &&
                    (device->devType() != QInternal::Image || imageTakesRasterOps(*static_cast<const QImage*>(device)));
  }
  setUp();
}

QtCanvas::QtCanvas(QPainter& painter, const Rect& surface) : m_painter(painter), m_surface(surface) {
  if (m_painter.isActive()) {
    m_painter.save();
    const QTransform t = m_painter.worldTransform();
    const bool wholePixels = t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
                             t.dy() == std::floor(t.dy());
    m_unitWideStrokes = !wholePixels;
    const QPaintEngine* engine = m_painter.paintEngine();
    const QPaintDevice* device = m_painter.device();
    m_supportsXor = wholePixels && engine != nullptr && engine->hasFeature(QPaintEngine::RasterOpModes) &&
                    (device->devType() != QInternal::Image || imageTakesRasterOps(*static_cast<const QImage*>(device)));
  }
  setUp();
}

QtCanvas::~QtCanvas() {
  if (!m_ownPainter && m_painter.isActive()) m_painter.restore();
}

void QtCanvas::setUp() {
  if (m_painter.isActive()) {
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    clipChanged();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.setBackgroundMode(Qt::TransparentMode);
  }
  fontChanged();
}

Rect QtCanvas::bounds() const {
  if (m_surface) return *m_surface;
  const QPaintDevice* device = m_painter.isActive() ? m_painter.device() : nullptr;
  return device ? Rect{0, 0, device->width(), device->height()} : Rect{};
}

bool QtCanvas::canDraw() const { return m_painter.isActive() && !clipBox().isEmpty(); }

// ---- state

void QtCanvas::fontChanged() {
  m_font = toQFont(font());
  // Partial coverage means nothing to an XOR, so glyphs are drawn whole-pixel in XOR mode.
  m_font.setStyleStrategy(xorMode() ? QFont::NoAntialias : QFont::PreferDefault);
  if (m_painter.isActive()) {
    m_painter.setFont(m_font);
    // On a surface the text is measured in canvas units, as on the screen, whatever the device.
    if (m_surface) m_metrics.emplace(m_font);
    else m_metrics.emplace(m_font, m_painter.device());
  } else {
    m_metrics.emplace(m_font);
  }
}

void QtCanvas::clipChanged() {
  if (!m_painter.isActive()) return;
  if (clipDepth() == 0) {
    if (m_surface) applyClip(*m_surface);
    else m_painter.setClipping(false);
  } else {
    applyClip(clipBox());
  }
}

void QtCanvas::applyClip(const Rect& clip) { m_painter.setClipRect(toQRect(clip), Qt::ReplaceClip); }

void QtCanvas::xorModeChanged() {
  if (m_painter.isActive()) {
    m_painter.setCompositionMode(xorMode() && m_supportsXor ? QPainter::RasterOp_SourceXorDestination
                                                            : QPainter::CompositionMode_SourceOver);
  }
  fontChanged();
}

FontMetrics QtCanvas::fontMetrics() const {
  FontMetrics m;
  m.ascent = m_metrics->ascent();
  m.descent = m_metrics->descent();
  m.height = m.ascent + m.descent;
  m.averageCharWidth = m_metrics->averageCharWidth();
  return m;
}

int QtCanvas::measureLine(std::string_view utf8) const { return m_metrics->horizontalAdvance(toQString(utf8)); }

// ---- drawing

namespace {

// On and off lengths of the patterns. For 1-pixel pens they are pixels; Qt scales them by the
// width of wider pens.
const std::vector<int>& dashLengths(PenStyle style) {
  static const std::vector<int> kDash{4, 2};
  static const std::vector<int> kDot{1, 1};
  static const std::vector<int> kDashDot{4, 2, 1, 2};
  static const std::vector<int> kSolid;
  switch (style) {
    case PenStyle::Dash: return kDash;
    case PenStyle::Dot: return kDot;
    case PenStyle::DashDot: return kDashDot;
    case PenStyle::Solid:
    case PenStyle::Null: break;
  }
  return kSolid;
}

bool isThin(const Pen& pen) { return pen.width <= 1; }

// Walks the pixels of 1-pixel segments one after another, each from its start up to but not
// including its end, and sorts them into the pattern's on and off pixels. The pattern runs on
// across the joints, and a joint is visited once (as the start of the next segment).
class ThinStroke {
 public:
  explicit ThinStroke(PenStyle style) : m_pattern(dashLengths(style)) {}

  void segment(const Point& from, const Point& to) {
    // Bresenham over all octants.
    const int dx = std::abs(to.x - from.x);
    const int dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    int err = dx + dy;
    int x = from.x;
    int y = from.y;
    while (x != to.x || y != to.y) {
      plot(x, y);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }

  const QPolygon& on() const { return m_on; }
  const QPolygon& off() const { return m_off; }

 private:
  void plot(int x, int y) {
    if (m_pattern.empty()) {
      m_on.append(QPoint(x, y));
      return;
    }
    (m_index % 2 == 0 ? m_on : m_off).append(QPoint(x, y));
    if (++m_run == m_pattern[m_index]) {
      m_run = 0;
      m_index = (m_index + 1) % m_pattern.size();
    }
  }

  const std::vector<int>& m_pattern;
  size_t m_index = 0;
  int m_run = 0;
  QPolygon m_on;
  QPolygon m_off;
};

// The pixels of the ellipse inscribed in `box`, one run [left, right) per row: a pixel belongs to
// it when its centre lies inside the ellipse. Outline, fill and arcs are all cut from these runs,
// so they agree to the pixel, stay inside the box and touch its four sides.
struct Run {
  int left = 0;
  int right = 0;
  bool empty() const { return right <= left; }
};

std::vector<Run> ellipseRuns(const Rect& box) {
  std::vector<Run> runs(static_cast<size_t>(std::max(0, box.height())));
  const double cx = (box.left + box.right) / 2.0;
  const double cy = (box.top + box.bottom) / 2.0;
  const double rx = box.width() / 2.0;
  const double ry = box.height() / 2.0;
  for (int y = box.top; y < box.bottom; ++y) {
    const double dy = (y + 0.5 - cy) / ry;
    const double t = 1.0 - dy * dy;
    if (t < 0) continue;
    const double half = rx * std::sqrt(t) + 1e-9;
    Run run{static_cast<int>(std::ceil(cx - half - 0.5)), static_cast<int>(std::floor(cx + half - 0.5)) + 1};
    run.left = std::max(run.left, box.left);
    run.right = std::min(run.right, box.right);
    runs[static_cast<size_t>(y - box.top)] = run;
  }
  return runs;
}

// The run's pixels whose four neighbours all belong to the ellipse; the rest of the run is outline.
Run interiorOf(const std::vector<Run>& runs, size_t i) {
  if (i == 0 || i + 1 >= runs.size() || runs[i - 1].empty() || runs[i + 1].empty()) return Run{};
  const Run& r = runs[i];
  return Run{std::max({r.left + 1, runs[i - 1].left, runs[i + 1].left}),
             std::min({r.right - 1, runs[i - 1].right, runs[i + 1].right})};
}

// Outline pieces of row i: the whole run when it has no interior, else the parts on either side.
std::array<Run, 2> outlineOf(const std::vector<Run>& runs, size_t i) {
  const Run& r = runs[i];
  const Run in = interiorOf(runs, i);
  if (in.empty()) return {r, Run{}};
  return {Run{r.left, in.left}, Run{in.right, r.right}};
}

bool angleInSweep(double angle, double start, double sweep) {
  if (sweep >= 360 || sweep <= -360) return true;
  if (sweep < 0) {
    start += sweep;
    sweep = -sweep;
  }
  const double from = std::fmod(std::fmod(start, 360.0) + 360.0, 360.0);
  const double offset = std::fmod(angle - from + 720.0, 360.0);
  return offset <= sweep;
}

}  // namespace

void QtCanvas::usePen(const Pen& pen) {
  m_painter.setBrush(Qt::NoBrush);
  if (pen.style == PenStyle::Null) {
    m_painter.setPen(Qt::NoPen);
    return;
  }
  QPen qpen(colourOf(pen.colour));
  qpen.setWidth(std::max(1, pen.width));
  // Wide pens have GDI's round ends and joins.
  qpen.setCapStyle(Qt::RoundCap);
  qpen.setJoinStyle(Qt::RoundJoin);
  const std::vector<int>& dashes = dashLengths(pen.style);
  if (!dashes.empty()) qpen.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
  m_painter.setPen(qpen);
  m_painter.setBackgroundMode(backgroundMode() == BackgroundMode::Opaque ? Qt::OpaqueMode : Qt::TransparentMode);
  m_painter.setBackground(QBrush(colourOf(backgroundColour())));
}

void QtCanvas::drawPixels(const QPolygon& pixels, Colour colour) {
  if (pixels.isEmpty()) return;
  if (m_unitWideStrokes) {
    // A cosmetic point would be one dot of the printer; a pixel of the page is a square unit.
    const QColor c = colourOf(colour);
    for (const QPoint& p : pixels) m_painter.fillRect(QRectF(p.x(), p.y(), 1, 1), c);
    return;
  }
  QPen pen(colourOf(colour));
  pen.setWidth(1);
  pen.setCosmetic(true);
  m_painter.setPen(pen);
  m_painter.setBackgroundMode(Qt::TransparentMode);
  m_painter.drawPoints(pixels);
}

void QtCanvas::strokeUnitWide(std::span<const Point> points, bool closed, const Pen& pen) {
  QPolygonF line;
  line.reserve(static_cast<qsizetype>(points.size()));
  for (const Point& p : points) line.append(QPointF(p.x + 0.5, p.y + 0.5));
  if (!closed && line.size() >= 2) {
    // Through the pixel centres, both ends moved back half a unit against the direction of
    // travel: a line from (0,y) to (10,y) covers x 0..10 as the screen's pixels 0..9 do, its end
    // point left out.
    auto halfUnit = [](const QPointF& from, const QPointF& to) {
      const QPointF d = to - from;
      const double length = std::hypot(d.x(), d.y());
      return length > 0 ? d * (0.5 / length) : QPointF();
    };
    const qsizetype n = line.size();
    const QPointF startShift = halfUnit(line[0], line[1]);
    const QPointF endShift = halfUnit(line[n - 2], line[n - 1]);
    line[0] -= startShift;
    line[n - 1] -= endShift;
  }
  QPen qpen(colourOf(pen.colour));
  qpen.setWidthF(1.0);
  qpen.setCapStyle(Qt::FlatCap);
  qpen.setJoinStyle(Qt::MiterJoin);
  const std::vector<int>& dashes = dashLengths(pen.style);
  m_painter.setBrush(Qt::NoBrush);
  m_painter.setBackgroundMode(Qt::TransparentMode);
  if (!dashes.empty() && backgroundMode() == BackgroundMode::Opaque) {
    // The gaps of a patterned pen show the background colour in opaque mode.
    QPen gaps = qpen;
    gaps.setColor(colourOf(backgroundColour()));
    m_painter.setPen(gaps);
    if (closed) m_painter.drawPolygon(line);
    else m_painter.drawPolyline(line);
  }
  if (!dashes.empty()) qpen.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
  m_painter.setPen(qpen);
  if (closed) m_painter.drawPolygon(line);
  else m_painter.drawPolyline(line);
}

void QtCanvas::strokeThin(std::span<const Point> points, bool closed, const Pen& pen) {
  if (m_unitWideStrokes) {
    strokeUnitWide(points, closed, pen);
    return;
  }
  ThinStroke stroke(pen.style);
  for (size_t i = 1; i < points.size(); ++i) stroke.segment(points[i - 1], points[i]);
  if (closed && points.size() > 2) stroke.segment(points.back(), points.front());
  drawPixels(stroke.on(), pen.colour);
  if (backgroundMode() == BackgroundMode::Opaque) drawPixels(stroke.off(), backgroundColour());
}

void QtCanvas::doFillRect(const Rect& r, Colour colour) {
  if (!canDraw() || r.isEmpty()) return;
  m_painter.fillRect(toQRect(r), colourOf(colour));
}

void QtCanvas::doFrameRect(const Rect& r, const Pen& pen) {
  if (!canDraw() || r.isEmpty() || pen.style == PenStyle::Null) return;
  const int w = std::max(1, pen.width);
  if (2 * w >= r.width() || 2 * w >= r.height()) {
    doFillRect(r, pen.colour);
    return;
  }
  if (pen.style == PenStyle::Solid) {
    // Four strips that do not overlap, so in XOR mode no pixel is flipped twice.
    doFillRect(Rect{r.left, r.top, r.right, r.top + w}, pen.colour);
    doFillRect(Rect{r.left, r.bottom - w, r.right, r.bottom}, pen.colour);
    doFillRect(Rect{r.left, r.top + w, r.left + w, r.bottom - w}, pen.colour);
    doFillRect(Rect{r.right - w, r.top + w, r.right, r.bottom - w}, pen.colour);
    return;
  }
  // Patterned frames run once round the border pixels with a 1-pixel pen, the pattern unbroken.
  const std::array<Point, 4> corners{Point{r.left, r.top}, Point{r.right - 1, r.top},
                                     Point{r.right - 1, r.bottom - 1}, Point{r.left, r.bottom - 1}};
  strokeThin(corners, true, pen);
}

void QtCanvas::doLine(const Point& from, const Point& to, const Pen& pen) {
  const std::array<Point, 2> points{from, to};
  doPolyline(points, pen);
}

void QtCanvas::doPolyline(std::span<const Point> points, const Pen& pen) {
  if (!canDraw() || pen.style == PenStyle::Null || points.size() < 2) return;
  if (isThin(pen)) {
    strokeThin(points, false, pen);
    return;
  }
  usePen(pen);
  m_painter.drawPolyline(toQPolygon(points));
}

void QtCanvas::doPolygon(std::span<const Point> points, const Pen& pen, std::optional<Colour> fill) {
  if (!canDraw() || points.size() < 2) return;
  const QPolygon polygon = toQPolygon(points);
  if (fill) {
    // Pixels whose centres lie inside, with odd-even filling as GDI's default fill mode.
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(colourOf(*fill));
    m_painter.drawPolygon(polygon, Qt::OddEvenFill);
  }
  if (pen.style == PenStyle::Null) return;
  if (isThin(pen)) {
    strokeThin(points, true, pen);
    return;
  }
  usePen(pen);
  m_painter.drawPolygon(polygon);
}

void QtCanvas::doEllipse(const Rect& box, const Pen& pen, std::optional<Colour> fill) {
  if (!canDraw() || box.isEmpty()) return;
  const std::vector<Run> runs = ellipseRuns(box);
  // The exact outline for solid 1-pixel pens; the fill leaves it out so XOR-mode ellipses undo.
  const bool exactOutline = pen.style == PenStyle::Solid && isThin(pen);
  const bool fillOutline = pen.style == PenStyle::Null || !exactOutline;
  for (size_t i = 0; i < runs.size(); ++i) {
    const int y = box.top + static_cast<int>(i);
    if (fill) {
      const Run part = fillOutline ? runs[i] : interiorOf(runs, i);
      if (!part.empty()) doFillRect(Rect{part.left, y, part.right, y + 1}, *fill);
    }
    if (exactOutline) {
      for (const Run& piece : outlineOf(runs, i)) {
        if (!piece.empty()) doFillRect(Rect{piece.left, y, piece.right, y + 1}, pen.colour);
      }
    }
  }
  if (!exactOutline && pen.style != PenStyle::Null) {
    usePen(pen);
    m_painter.drawEllipse(QRectF(box.left, box.top, box.width() - 1, box.height() - 1));
  }
}

void QtCanvas::doArc(const Rect& box, double startDegrees, double sweepDegrees, const Pen& pen) {
  if (!canDraw() || box.isEmpty() || pen.style == PenStyle::Null) return;
  if (pen.style != PenStyle::Solid || !isThin(pen)) {
    usePen(pen);
    // Qt takes angles in sixteenths of a degree.
    m_painter.drawArc(QRectF(box.left, box.top, box.width() - 1, box.height() - 1),
                      static_cast<int>(startDegrees * 16), static_cast<int>(sweepDegrees * 16));
    return;
  }
  // The outline pixels of the ellipse whose direction from the centre lies in the sweep.
  const std::vector<Run> runs = ellipseRuns(box);
  const double cx = (box.left + box.right) / 2.0;
  const double cy = (box.top + box.bottom) / 2.0;
  constexpr double kDegreesPerRadian = 57.29577951308232;
  QPolygon pixels;
  for (size_t i = 0; i < runs.size(); ++i) {
    const int y = box.top + static_cast<int>(i);
    for (const Run& piece : outlineOf(runs, i)) {
      for (int x = piece.left; x < piece.right; ++x) {
        double angle = std::atan2(cy - (y + 0.5), x + 0.5 - cx) * kDegreesPerRadian;
        if (angle < 0) angle += 360.0;
        if (angleInSweep(angle, startDegrees, sweepDegrees)) pixels.append(QPoint(x, y));
      }
    }
  }
  drawPixels(pixels, pen.colour);
}

void QtCanvas::doText(const Point&, const std::optional<Rect>&, TextFlags, const TextLayout& layout) {
  if (!m_painter.isActive() || layout.clip.isEmpty()) return;
  // A text that lies wholly inside its clip needs no clip of its own; changing the painter's clip
  // twice per text costs more than drawing a short one.
  const bool clipped = !layout.clip.contains(layout.bounds);
  if (clipped) applyClip(layout.clip);
  m_painter.setBackgroundMode(Qt::TransparentMode);
  m_painter.setPen(colourOf(textColour()));
  for (const TextLine& line : layout.lines) {
    if (backgroundMode() == BackgroundMode::Opaque) doFillRect(line.box, backgroundColour());
    m_painter.drawText(QPoint(line.box.left, line.baseline), toQString(line.text));
  }
  if (clipped) clipChanged();
}

}  // namespace qz
