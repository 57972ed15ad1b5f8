// The parameter dialogs whose layouts bind no key answer the keyboard as the others and as desktop dialogs
// do: Esc cancels, Enter confirms through OK's checks (a refusal keeps it waiting).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "twinFixture.h"

namespace {

using rt::Value;

struct Dialog {
  const char* module;
  rt::Args inputs;
  const char* field;    // an edit field the key is typed in
  const char* refused;  // a text of that field OK refuses
};

class DialogKeysTest : public TwinDialogTest {
 protected:
  static const std::vector<Dialog>& dialogsToTry() {
    static const std::vector<Dialog> table = {
        {"figBoxCounting", {}, "edMax", "abc"},
        {"figCorDlg", {Value(10)}, "edMax", "0"},
        {"figCorMultiDlg", {Value(10)}, "edMax", "0"},
    };
    return table;
  }
};

QLineEdit* field(QWidget* w, const char* tag) {
  return static_cast<QLineEdit*>(testing_support::child(w, tag));
}

TEST_F(DialogKeysTest, EscCancelsAndEnterConfirmsThroughTheChecks) {
  app::state().RESOLUTION = 1;
  for (const Dialog& d : dialogsToTry()) {
    SCOPED_TRACE(d.module);
    // Esc in a field and on the window itself; a dialog Esc left waiting is cancelled by its button.
    for (bool inField : {true, false}) {
      bool waiting = false;
      const rt::Record r = dialog_run::run(d.module, d.inputs, [&](QWidget* w) {
        QTest::keyClick(inField ? static_cast<QWidget*>(field(w, d.field)) : w, Qt::Key_Escape);
        waiting = rt::isWaitedOn(w);
        if (waiting) testing_support::click(w, "cmdAnnul");
      });
      EXPECT_FALSE(waiting) << inField;
      EXPECT_EQ(r, (rt::Record{{"annul", Value(1)}})) << inField;
    }
    // Enter with a refused field: OK's warning, the dialog still waits; then Enter as it opened confirms.
    const dialog_run::OkAnswer refused = dialog_run::pressOk(
        d.module, d.inputs, [&](QWidget* w) { field(w, d.field)->setText(QString::fromUtf8(d.refused)); },
        [&](QWidget* w) { QTest::keyClick(field(w, d.field), Qt::Key_Return); });
    EXPECT_EQ(refused.warnings.size(), 1u);
    EXPECT_TRUE(refused.stillWaiting);
    const dialog_run::OkAnswer accepted = dialog_run::pressOk(
        d.module, d.inputs, [](QWidget*) {},
        [&](QWidget* w) { QTest::keyClick(field(w, d.field), Qt::Key_Return); });
    EXPECT_TRUE(accepted.warnings.empty());
    EXPECT_FALSE(app::isCancelled(accepted.result));
  }
}

}  // namespace
