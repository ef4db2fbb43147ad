#pragma once
// The two panes of an index's day on a fixed grid of one slot per trading minute (241 slots from
// 09:30): `IndexLinePane`, the index line around the previous close, and `VolumeBarPane`, a bar
// per minute's volume coloured by whether the index rose or fell in that minute. Both draw grid
// lines at every 30th slot and rows of about 22 pixels.
//
// The line pane's range is centred on the reference: the largest distance of a value (or of the
// day's high and low) from it, rounded up to a whole percent of the reference unless it is one
// already, above and below. The volume pane runs from 0 to the largest volume, at least one unit
// per grid row.
#include <cstdint>
#include <string>
#include <vector>

#include "app/draw_obj.h"
#include "app/sys_control.h"

namespace qz {

class IntradayPane : public CDrawObj {
 public:
  static constexpr int kSlots = 241;
  static constexpr int kRowHeight = 22;

  void setFont(const FontSpec& font) { m_font = font; }
  // The plot inside the pane rectangle (room for the scale labels).
  Rect plot() const;
  // The x of a slot inside the plot.
  int slotX(int slot) const;
  int rows() const;

 protected:
  IntradayPane(CSysControl& sys, int insetTop, int insetBottom, bool evenRows)
      : m_sys(sys), m_insetTop(insetTop), m_insetBottom(insetBottom), m_evenRows(evenRows) {}
  void drawGrid(Canvas& canvas) const;

  CSysControl& m_sys;
  FontSpec m_font;
  int m_insetTop, m_insetBottom;
  bool m_evenRows;
};

class IndexLinePane : public IntradayPane {
 public:
  explicit IndexLinePane(CSysControl& sys) : IntradayPane(sys, 20, 10, true) {}
  std::string_view runtimeClass() const override { return "IndexLinePane"; }

  // The values of the filled slots, the reference (previous close), the price divisor and
  // decimals, and the day's high and low when known (0: none).
  void setSeries(std::vector<int32_t> values, int32_t reference, int divisor, int decimals, int32_t high = 0,
                 int32_t low = 0);
  void setTitle(std::string title) { m_title = std::move(title); }
  // Half of the range shown: the reference +- this.
  int64_t halfRange() const { return m_half; }
  void draw(Canvas& canvas, const Rect& clip) override;

 private:
  std::vector<int32_t> m_values;
  int32_t m_reference = 0;
  int m_divisor = 100, m_decimals = 2;
  int64_t m_half = 0;
  std::string m_title;
};

// The half-range of an index line: `deviation` from `reference`, rounded up to the next whole
// percent of the reference unless it is a whole percent.
int64_t indexHalfRange(int64_t deviation, int64_t reference);

class VolumeBarPane : public IntradayPane {
 public:
  explicit VolumeBarPane(CSysControl& sys) : IntradayPane(sys, 0, 0, false) {}
  std::string_view runtimeClass() const override { return "VolumeBarPane"; }

  // The volumes and the values that colour them; volumes are divided by `unit` when above 0.
  void setSeries(std::vector<int32_t> volumes, std::vector<int32_t> values, int unit);
  // Time labels under the plot ("09:30" ... "15:00").
  void setTimeLabels(bool on) { m_timeLabels = on; }
  int64_t top() const { return m_top; }
  void draw(Canvas& canvas, const Rect& clip) override;

 private:
  std::vector<int32_t> m_volumes, m_values;
  int64_t m_top = 1;
  bool m_timeLabels = false;
};

}  // namespace qz
