/*
 * Turns one catalogue column and one instrument into a cell's text and sort value. columnValue
 * resolves the instrument and returns an empty cell when the column does not apply. It takes one
 * of three paths by the column's numeric type. Text columns format time, code, name or big-order
 * counts. Real-valued columns are computed from quote words, big-order figures and the financial
 * record. Integer columns are read from a quote word or derived, then scaled by the format byte
 * and marked with signs. W(n) is word n of the instrument's quote record.
 */
#include "views/column_value.h"

#include "platform/china_time.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "market/code_tables.h"
#include "market/number_text.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr double kRealZeroBelow = 1e-7;
constexpr double kRealZeroAbove = 3.4028234663852884e25;

template <typename T>
T readAt(const uint8_t* raw, size_t offset) {
  T v;
  std::memcpy(&v, raw + offset, sizeof v);
  return v;
}

std::string trimmedGbk(const char* bytes, size_t n) {
  // Reads up to the first NUL within n bytes and drops trailing spaces before converting from GBK.
  size_t len = ::strnlen(bytes, n);
  while (len > 0 && bytes[len - 1] == ' ') --len;
  return gbkToUtf8(std::string_view(bytes, len));
}

bool isRealType(uint16_t type) {
  return type == 242 || type == 247 || type == 249 || type == 253 || (type >= 200 && type <= 209) || type == 187 ||
         type == 188 || type == 190 || (type >= 191 && type <= 194);
}

// A column whose value is not an integer: the real value, or nullopt when it cannot be computed.
struct RealResult {
  // A false value leaves the cell empty or kNoValueText instead of printing a number; see the end
  // of the real-valued path.
  bool valid = true;
  double value = 0;
};

std::string timeText(bool futures, int32_t w1, uint8_t market, const CodeTables& tables) {
  char buf[16];
  // For futures, word 1 is a time converted by toChinaTime, and zero or negative shows " －". For
  // securities it is a trading minute mapped to a clock minute through the market's category. For
  // example, clock minute 570 prints " 09:30".
  if (futures) {
    if (w1 <= 0) return " －";
    const ChinaDateTime t = toChinaTime(w1);
    std::snprintf(buf, sizeof buf, " %02d:%02d", t.hour, t.minute);
    return buf;
  }
  const CategoryRecord* c = tables.securities().categoryOf(market);
  if (!c || w1 < 0) return " －";
  const int minute = clockMinuteOfTradingMinute(*c, w1);
  std::snprintf(buf, sizeof buf, " %02d:%02d", minute / 60 % 24, minute % 60);
  return buf;
}

}  // namespace

std::string realNumberText(double value, double comparison, int decimals) {
  const double mag = std::fabs(value);
  // The negated comparison also catches NaN. Values too small or too large print as kNoValueText
  // rather than a number.
  if (!(mag >= kRealZeroBelow) || mag > kRealZeroAbove) return kNoValueText;
  // The magnitude prints unsigned, and the marker alone carries the sign relative to comparison. A
  // value of -1.5 against 0 with 2 decimals gives "-1.50".
  const char marker = value > comparison ? '+' : value < comparison ? '-' : ' ';
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c%.*f", marker, decimals < 0 ? 0 : decimals, mag);
  return buf;
}

std::string instrumentNameGbk(const CodeTables& tables, CodeRef& ref) {
  const CodeEntry* entry = tables.resolve(ref);
  if (!entry) return {};
  const auto trimmed = [](std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
    return std::string(bytes);
  };
  std::string name = trimmed(fixedField(entry->name, sizeof entry->name));
  // A securities entry with an empty name returns the empty string; only futures fall back to the
  // side record's text.
  if (!name.empty() || !ref.key.isFutures()) return name;
  // The whole text, so that a combination whose id runs into its leg text keeps the legs.
  const CodeEntryExt* ext = tables.futures().ext(ref.index);
  return ext ? trimmed(fixedField(ext->text, sizeof ext->text)) : std::string();
}

std::string instrumentName(const CodeTables& tables, CodeRef& ref) { return gbkToUtf8(instrumentNameGbk(tables, ref)); }

PriceScale priceScaleOf(const CodeTables& tables, const CodeRef& ref) {
  if (ref.key.isFutures()) {
    const CodeEntryExt* ext = tables.futures().ext(ref.index);
    int d = ext ? ext->decimals : 0;
    // Decimals outside 0..6 count as 0. The divisor is 10 to that power, so 2 decimals give {100,
    // 2}.
    if (d < 0 || d > 6) d = 0;
    int64_t div = 1;
    for (int i = 0; i < d; ++i) div *= 10;
    return {div, d};
  }
  return {tables.securities().priceDivisor(ref.key.market), SecuritiesTable::priceDecimals(ref.key.market)};
}

CellValue columnValue(const ColumnDef& column, const CodeTables& tables, CodeRef& ref,
                      const ColumnEnvironment& environment) {
  CellValue out;
  const CodeEntry* entry = tables.resolve(ref);
  if (!entry) return out;
  const bool futures = ref.key.isFutures();
  const uint8_t market = ref.key.market;
  const CodeEntryExt* ext = futures ? tables.futures().ext(ref.index) : nullptr;
  // Securities pass 0 as market flags, so applicability 2 never matches them.
  if (!column.appliesTo(market, ext ? ext->marketFlags : 0)) return out;
  if (ext && (ext->kind & KindFlags::kNoPermission) != 0) {
    // Futures without permission show kNoPermissionText in a type-8 column and kNoValueText in
    // every other column.
    out.text = column.type == 8 ? kNoPermissionText : kNoValueText;
    return out;
  }
  const QuoteRecordView rec = tables.quoteRecordOf(ref);
  const auto W = [&](int n) -> int64_t { return rec.word(n); };
  // A securities market whose low nibble is 0 counts as an index. Index rows read words 14 and 15
  // in place of depth sums below.
  const bool index = !futures && (market & 0x0F) == 0;
  const PriceScale scale = priceScaleOf(tables, ref);
  int64_t reference = tables.referencePriceOf(ref).value_or(0);
  // With no reference price in the tables, or a zero one, word 8 serves as the reference.
  if (reference == 0) reference = W(8);
  const bool pqrs = market >= 'P' && market <= 'S';

  // ---- texts
  switch (column.type) {
    case 1:
      out.text = timeText(futures, static_cast<int32_t>(W(1)), market, tables);
      out.sortValue = static_cast<double>(W(1));
      return out;
    case 199: {
      std::string code = futures ? std::string(tables.futures().textOf(ref.index)) : std::string(ref.key.codeText());
      // A futures instrument with an empty text falls back to the key's code text, as securities
      // always use.
      if (code.empty()) code = std::string(ref.key.codeText());
      out.text = " " + gbkToUtf8(code);
      return out;
    }
    case 255: {
      std::string name;
      if (ext) {
        // The long name follows the instrument id in the side record's text.
        const size_t idLen = ::strnlen(ext->text, sizeof ext->text);
        // The side text holds the id, a NUL and then the long name. The name is read only when at
        // least one byte follows the NUL.
        if (idLen + 1 < sizeof ext->text) name = trimmedGbk(ext->text + idLen + 1, sizeof ext->text - idLen - 1);
      }
      if (name.empty()) name = instrumentName(tables, ref);
      out.text = " " + name;
      return out;
    }
    case 196: {
      if (futures) return out;
      const QuoteRecord* q = rec.securities();
      if (!q) return out;
      const int buy = q->bigBuy.count, sell = q->bigSell.count;
      char buf[48];
      // 3 big buys and 5 big sells print " 3/5:  8". The cell sorts by the total.
      std::snprintf(buf, sizeof buf, " %d/%d:%3d", buy, sell, buy + sell);
      out.text = buf;
      out.sortValue = buy + sell;
      return out;
    }
    default:
      break;
  }

  // ---- real-valued columns
  if (isRealType(column.type)) {
    RealResult r;
    int decimals = 2;
    const FinancialRecord* fin = futures ? nullptr : tables.securities().financialOf(ref.index);
    const uint8_t* raw = fin ? fin->raw : nullptr;
    const auto annualEarnings = [&]() -> double {
      const double e = readAt<float>(raw, 16);
      const uint8_t quarters = raw[32];
      // Earnings are scaled to a full year by the quarters reported, so 0.30 after 2 quarters
      // gives 0.60. A quarter count of 0 keeps the figure as it is.
      return quarters != 0 ? e * 4.0 / quarters : e;
    };
    const QuoteRecord* q = rec.securities();
    const double volume = static_cast<double>(W(9));
    switch (column.type) {
      // Ratios are taken of the reference's size: a spread's negative reference would turn a
      // rise into a fall.
      case 242:
        if (futures) r.value = reference == 0 ? 0 : static_cast<double>(W(6) - W(7)) * 100.0 / std::llabs(reference);
        else r.value = entry->previousClose == 0 ? 0 : static_cast<double>(W(6) - W(7)) * 100.0 / entry->previousClose;
        break;
      case 247: {
        const uint32_t base = entry->volumeRatioBase;
        // The result is 0 for futures, a zero base or a negative word 1. A volume of 1200 with
        // base 2410 and word 1 at 119 gives 1200 × 241 / 2410 / 120 = 1.0.
        r.value = (base == 0 || W(1) < 0 || futures) ? 0 : volume * 241.0 / base / static_cast<double>(W(1) + 1);
        break;
      }
      case 249: {
        int64_t bid = 0, ask = 0;
        // Indexes use words 14 and 15, other securities five levels each side, markets 'P'..'S'
        // three, and other futures one. Bids of 300 and asks of 100 give 50.
        if (index) {
          bid = W(14);
          ask = W(15);
        } else if (!futures) {
          bid = W(12) + W(14) + W(16) + W(24) + W(26);
          ask = W(18) + W(20) + W(22) + W(28) + W(30);
        } else if (pqrs) {
          bid = W(12) + W(14) + W(16);
          ask = W(18) + W(20) + W(22);
        } else {
          bid = W(12);
          ask = W(18);
        }
        r.value = bid + ask == 0 ? 0 : static_cast<double>(bid - ask) * 100.0 / static_cast<double>(bid + ask);
        break;
      }
      case 253:
        // The result is 0 when word 8 or the reference is zero. Word 8 at 1100 against a reference
        // of 1000 gives 10.
        r.value = (W(8) == 0 || reference == 0) ? 0 : static_cast<double>(W(8) - reference) * 100.0 / std::llabs(reference);
        break;
      case 187:
      case 188:
        if (!q || volume == 0) r.value = 0;
        else r.value = (column.type == 187 ? q->bigSell.volume : q->bigBuy.volume) * 100.0 / volume;
        break;
      case 190: {
        const double shares = raw ? readAt<double>(raw, 8) : 0;
        // Without a quote record or a positive share count, the cell shows kNoValueText instead of
        // 0.
        r.valid = q && shares > 0;
        if (r.valid) r.value = (static_cast<double>(q->bigBuy.volume) + q->bigSell.volume) / shares;
        decimals = 4;
        break;
      }
      case 191: r.value = q ? q->bigSell.amount : 0; break;
      case 192: r.value = q ? q->bigSell.volume : 0; decimals = 0; break;
      case 193: r.value = q ? q->bigBuy.amount : 0; break;
      case 194: r.value = q ? q->bigBuy.volume : 0; decimals = 0; break;
      default: {  // financial data 200..209
        if (!raw) {
          r.valid = false;
          break;
        }
        // Prices are scaled integers, so valuation ratios use word 8, or the previous close when
        // word 8 is 0.
        const double price = static_cast<double>(W(8) != 0 ? W(8) : entry->previousClose);
        const double divisor = static_cast<double>(scale.divisor);
        switch (column.type) {
          case 200: r.value = readAt<uint32_t>(raw, 0); decimals = 0; break;
          case 201: r.value = readAt<double>(raw, 8) / 10000.0; decimals = 0; break;  // in ten thousands
          case 202: r.value = annualEarnings(); decimals = 3; break;
          case 203: r.value = readAt<float>(raw, 20); decimals = 3; break;
          case 204: r.value = readAt<float>(raw, 24); break;
          case 205: r.value = readAt<float>(raw, 28); decimals = 3; break;
          case 206: {
            const double assets = readAt<float>(raw, 20);
            r.valid = assets != 0;
            if (r.valid) r.value = annualEarnings() / assets * 100.0;
            break;
          }
          case 207: {
            const double e = annualEarnings();
            r.valid = e != 0 && divisor > 0;
            if (r.valid) {
              // Earnings are multiplied by the price divisor to match the price's units. A price
              // of 1250 with divisor 100 and earnings 0.5 gives 25. Markets 0x12 and 0x22 are then
              // multiplied by the environment's exchange rate.
              r.value = price / (e * divisor);
              if (market == 0x12 || market == 0x22) r.value *= environment.exchangeRate;
            }
            break;
          }
          case 208: {
            const double assets = readAt<float>(raw, 20);
            r.valid = assets != 0 && divisor > 0;
            // Same units rule as type 207, with the float at offset 20 in place of earnings.
            if (r.valid) r.value = price / (assets * divisor);
            break;
          }
          case 209: {
            const double shares = readAt<double>(raw, 8);
            r.valid = shares > 0;
            // The record counts shares, like the financial record; the rate is shown in percent.
            if (r.valid) r.value = volume * 100.0 / shares;
            break;
          }
          default: r.valid = false; break;
        }
      }
    }
    // Invalid financial columns (200..209) show empty text, and other invalid columns show
    // kNoValueText. Type 207 sorts by kNoRatioSortValue and the rest by 0.
    if (!r.valid) {
      out.text = "";
      out.sortValue = column.type == 207 ? kNoRatioSortValue : 0;
      if (column.type >= 200 && column.type <= 209) return out;
      out.text = kNoValueText;
      return out;
    }
    out.text = realNumberText(r.value, 0, decimals);
    // Earnings from 1 to 3 quarters get a quarter mark, but only when a number was printed.
    if (column.type == 202 && raw && raw[32] >= 1 && raw[32] <= 3 && out.text != kNoValueText) {
      static const char* kQuarterMarks[] = {"㈠", "㈡", "㈢"};
      out.text += kQuarterMarks[raw[32] - 1];
    }
    out.sortValue = r.value;
    return out;
  }

  // ---- integer columns
  int64_t v = 0;
  bool known = true;
  const int t = column.type;
  // Types up to 30 read word t directly, and type 31 does so only for futures. A securities type
  // 31 falls to the switch, which has no case for it, and shows kNoValueText.
  if (t <= 31 && (t <= 30 || futures)) {
    v = W(t);
    if (index && t == 12) v = W(14);
    if (index && t == 18) v = W(15);
  } else {
    switch (t) {
      case 32: v = entry->previousClose; break;
      case 128: {
        const PzParam* p = futures ? tables.futures().pzParamOf(ref.index) : nullptr;
        v = p ? p->i32At(14) : 0;
        // A value outside the fixed open range checked here reads as 0.
        if (v <= 20170228 || v >= 20280228) v = 0;
        break;
      }
      case 129: {
        const PzParam* p = futures ? tables.futures().pzParamOf(ref.index) : nullptr;
        const auto under = futures ? tables.futures().underlyingOf(ref.index) : std::nullopt;
        const CodeEntryExt* uext = under ? tables.futures().ext(*under) : nullptr;
        const QhQuoteRecord* uq = under ? tables.futures().quote(*under) : nullptr;
        if (!p || !uext || !uq || !ext) {
          known = false;
          break;
        }
        // The underlying's word 8 is used, or word 26 when word 8 is zero.
        const int64_t price = uq->w[8] != 0 ? uq->w[8] : uq->w[26];
        const int diff = static_cast<int>(ext->decimals) - static_cast<int>(uext->decimals);
        // An option with fewer decimals than its underlying, or more than 3 extra, shows
        // kNoValueText.
        if (diff < 0 || diff > 3) {
          known = false;
          break;
        }
        int64_t factor = 1;
        for (int i = 0; i < diff; ++i) factor *= 10;
        const int64_t strike = p->i32At(4);
        // Bit 0x40 of raw byte 12 reverses the difference. The factor is 10 to the difference in
        // decimals, so 3 against 1 gives 100.
        v = ((p->raw[12] & 0x40) != 0 ? strike - price : price - strike) * factor;
        break;
      }
      case 189:
      case 195: {
        const QuoteRecord* q = rec.securities();
        if (!q) break;
        const double buy = q->bigBuy.volume, sell = q->bigSell.volume;
        // Type 189 is buy minus sell and type 195 their sum; the double is truncated to an
        // integer.
        v = static_cast<int64_t>(t == 189 ? buy - sell : buy + sell);
        break;
      }
      case 197: v = futures ? W(21) : 0; break;
      case 198: v = futures ? W(19) : 0; break;
      case 243:
      case 244:
      case 245: {
        if (!index) break;
        const uint32_t w11 = static_cast<uint32_t>(W(11)), w12 = static_cast<uint32_t>(W(12));
        // Word 11 holds rising counts in its high half and falling counts in its low half. The
        // total is word 12's high half, or its low half when the high half is 0. With word 11 at
        // 0x00050003 and word 12 at 0x000A0000, types 244, 245 and 243 give 5, 3 and 2. Type 243
        // never goes below 0.
        const int64_t falling = w11 & 0xFFFF, rising = w11 >> 16;
        int64_t total = w12 >> 16;
        if (total == 0) total = w12 & 0xFFFF;
        v = t == 244 ? rising : t == 245 ? falling : std::max<int64_t>(0, total - rising - falling);
        break;
      }
      case 246:
        if (futures) v = W(15);
        else v = W(9) == 0 ? 0 : scale.divisor * W(10) * 100 / W(9);
        break;
      case 248:
        if (!futures) v = W(12) + W(14) + W(16) + W(24) + W(26) - (W(18) + W(20) + W(22) + W(28) + W(30));
        else if (pqrs) v = W(12) + W(14) + W(16) - (W(18) + W(20) + W(22));
        else v = W(12) - W(18);
        break;
      case 250:
      case 251: {
        if (!futures) break;
        const int64_t d = W(23) - W(24);
        const int64_t vol = W(9);
        // When |d| exceeds the volume both columns show 0. A volume of 100 with d = 20 gives 40
        // for type 250 and 60 for type 251.
        if (vol < (d < 0 ? -d : d)) v = 0;
        else v = t == 250 ? (vol - d) / 2 : (vol + d) / 2;
        break;
      }
      case 252: v = futures ? W(23) - W(24) : 0; break;
      // Word 8 at 0 gives 0 rather than a negative change from the reference.
      case 254: v = W(8) == 0 ? 0 : W(8) - reference; break;
      default: known = false; break;
    }
  }
  if (!known) {
    out.text = kNoValueText;
    return out;
  }
  out.sortValue = static_cast<double>(v);

  int64_t divisor = 1;
  int decimals = 0;
  // The format's high nibble picks the scaling. Price uses the instrument's scale and hundredths
  // divide by 100. Lots divide securities by their volume unit (at least 1) and leave futures
  // unscaled. Any other nibble prints the raw integer.
  switch (column.format & 0xF0) {
    case ColumnFormat::kPrice: divisor = scale.divisor; decimals = scale.decimals; break;
    case ColumnFormat::kHundredths: divisor = 100; decimals = 2; break;
    case ColumnFormat::kLots:
      divisor = futures ? 1 : (entry->volumeUnit > 0 ? entry->volumeUnit : 1);
      break;
    default: break;
  }
  // With bit 0x01 set the marker compares with the reference price; otherwise it compares with 0.
  const int64_t comparison = (column.format & ColumnFormat::kAgainstReference) ? reference : 0;
  out.text = numberText(v, comparison, divisor, decimals);
  if (out.text == kNoValueText) return out;
  // The marker only colours the cell; an instrument whose prices may be negative (a spread)
  // prints the price's own sign, or -5 would read as 5.
  if (v < 0 && (column.format & 0xF0) == ColumnFormat::kPrice && ext && (ext->marketFlags & MarketFlags::kSignedPrices))
    out.text.insert(1, "-");
  const uint8_t display = column.display();
  if (display & ColumnDisplay::kTradeSide) {
    const uint16_t f = rec.flags();
    // The trade-side character replaces the marker in position 0. Inner wins when both flags are
    // set.
    out.text[0] = (f & ChangeFlags::kInner) ? '-' : (f & ChangeFlags::kOuter) ? '+' : ' ';
  }
  if (display & ColumnDisplay::kUpDownSign) {
    const uint16_t f = rec.flags();
    const char* sign = (f & ChangeFlags::kUp) ? "↑" : (f & ChangeFlags::kDown) ? "↓" : "";
    // The arrow goes after the marker, and up wins over down. With neither flag set nothing is
    // inserted.
    out.text.insert(1, sign);
  }
  return out;
}

}  // namespace qz
