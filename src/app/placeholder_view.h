#pragma once
// The page shown for a page type whose view is not part of the terminal yet: it names the page
// and its instrument and says the page is being built, so that navigation, the back history and
// the keys already work through it.
#include <string>

#include "app/base_page_view.h"

namespace qz {

class CodeTables;

class CPlaceholderView : public CBasePageView {
 public:
  // `instrumentText` is what the page shows for its instrument ("rb2601 螺纹钢2601"), may be empty.
  CPlaceholderView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                   std::string instrumentText);

  std::string title() const override;
  // The line the page shows in its middle.
  std::string caption() const;
  const std::string& instrumentText() const { return m_instrument; }

  // Takes the new instrument's text from the code tables it was given.
  void setCodeTables(const CodeTables* tables) { m_tables = tables; }
  void retarget(const CodeRef& instrument) override;

  // The text naming a request's instrument: the exchange id or code, then the short name.
  static std::string describeInstrument(const CodeTables* tables, const PageRequest& request);

 protected:
  void drawPage(Canvas& canvas, const Rect& clip) override;

 private:
  std::string pageName() const;

  std::string m_instrument;
  const CodeTables* m_tables = nullptr;
};

}  // namespace qz
