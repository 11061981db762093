#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class LabeledCheckbox;
class NumberStepperField;
class QPushButton;
class QToolButton;
class QWidget;

// The dialog "Fail2ban-批量设置" of one server. It edits a copy of the
// server's "config"."fail2Ban" (defaults filled in for 0 and "" values) and
// completes, when it closes, with the configuration the service last accepted
// ("执行" answered code 0), or nothing when no apply succeeded.
QCoro::Task<std::optional<Map>> showAntiBruteForceDialog(QWidget *context, Map host);

// The settings form behind showAntiBruteForceDialog. Every control writes into
// the dialog's own copy of the configuration; "执行" sends that copy whole.
class AntiBruteForceDialog : public Page
{
    Q_OBJECT
public:
    // accepted receives the configuration of every apply the service accepts.
    explicit AntiBruteForceDialog(const Map &host, std::shared_ptr<std::optional<Map>> accepted = {},
                                  QWidget *parent = nullptr);

    // The server's configuration with the opening defaults: 0 counts, periods
    // and ban times become 12, 6 and 86400, empty ports "80,443"; missing
    // switches ("status", "cc", "scan", "web_old", "web_new") become false.
    static Map withDefaults(const Map &host);

    // The configuration as edited so far.
    const Map &config() const { return m_config; }
    // The configuration the service last accepted, if any.
    std::optional<Map> accepted() const { return *m_accepted; }
    // The server line under the title: alias + " - " + name, or the name alone.
    QString serverText() const { return m_serverText; }

    LabeledCheckbox *statusOnBox() const { return m_statusOn; }
    LabeledCheckbox *statusOffBox() const { return m_statusOff; }
    // Fields by configuration key ("cc_max_try" ... "scan_band_time").
    NumberStepperField *numberField(const QString &key) const;
    AppTextField *ccPortField() const { return m_ccPort; }
    AppTextField *scanPortField() const { return m_scanPort; }
    LabeledCheckbox *ccBox() const { return m_cc; }
    LabeledCheckbox *scanBox() const { return m_scan; }
    LabeledCheckbox *webOldBox() const { return m_webOld; }
    LabeledCheckbox *webNewBox() const { return m_webNew; }
    QWidget *content() const { return m_content; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *applyButton() const { return m_apply; }

    // The "执行" handler.
    QCoro::Task<void> applyAntiBruteForce();

private:
    void rebuild();
    NumberStepperField *makeNumberField(const QString &key, const QString &hint);
    AppTextField *makePortField(const QString &key, const QString &hint);
    LabeledCheckbox *makeSwitch(const QString &key, const QString &label);

    qint64 m_hostId = 0;
    Map m_config;
    std::shared_ptr<std::optional<Map>> m_accepted;
    QString m_serverText;
    Form *m_form = nullptr;
    QWidget *m_content = nullptr;
    LabeledCheckbox *m_statusOn = nullptr;
    LabeledCheckbox *m_statusOff = nullptr;
    QList<std::pair<QString, NumberStepperField *>> m_numbers;
    AppTextField *m_ccPort = nullptr;
    AppTextField *m_scanPort = nullptr;
    LabeledCheckbox *m_cc = nullptr;
    LabeledCheckbox *m_scan = nullptr;
    LabeledCheckbox *m_webOld = nullptr;
    LabeledCheckbox *m_webNew = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_apply = nullptr;
    bool m_applying = false;
};
