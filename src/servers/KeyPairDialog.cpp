/*
 * Lets the user import, generate or rename an SSH key pair and saves it through KeyPairApi.
 * m_values is the form's state and m_mode decides which key fields exist; rebuildKeys discards the
 * key section and builds it anew from these two, so both must be set before it is called.
 * Submitting validates the fields into m_values, sends a copy and closes the page with the saved
 * record. showKeyPairDialog turns that closing value into an optional for the caller.
 */
#include "servers/KeyPairDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/SegmentSwitch.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/KeyPairApi.h"
#include "service/Decryption.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 430;
constexpr int ContentHeight = 390;
// Used for the labels and for the indent of the note, which keeps the note in line with the
// fields. In the 430 wide content a field gets 430 - 70 = 360.
constexpr int LabelWidth = 70;
constexpr int RowSpacing = 15;
constexpr int KeyLines = 3;
constexpr int NoteSize = 11;

const QString NameKey = QStringLiteral("name");
const QString PrivateKeyKey = QStringLiteral("private_key");
const QString PublicKeyKey = QStringLiteral("public_key");


} // namespace

KeyPairDialog::KeyPairDialog(std::optional<Map> values, QWidget *parent)
    : Page(parent)
    , m_editing(values.has_value())
{
    setObjectName(QStringLiteral("keyPairDialog"));
    if (m_editing) {
        m_values = *values;
        // An existing pair uses the read-only key fields of Make, filled from the record; no new
        // pair is requested.
        m_mode = Mode::Make;
    } else {
        m_values.insert(NameKey, QString());
        m_values.insert(PrivateKeyKey, QString());
        m_values.insert(PublicKeyKey, QString());
    }
    m_title = m_editing ? QStringLiteral("编辑密钥对") : QStringLiteral("添加密钥对");
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    outer->addLayout(dialogTitleRow(this, m_title, QStringLiteral("keyPairTitle"), &m_closeButton));

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("keyPairBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    bodyLayout->setSpacing(0);
    outer->addWidget(body);

    m_content = new QWidget(body);
    m_content->setObjectName(QStringLiteral("keyPairContent"));
    // The size is fixed, so swapping one import field for two key fields and a note does not
    // resize the dialog.
    m_content->setFixedSize(ContentWidth, ContentHeight);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(RowSpacing);
    bodyLayout->addWidget(m_content);

    AppTextFieldOptions name;
    name.hint = QStringLiteral("备注个名称方便区分");
    name.value = m_values.text(NameKey);
    name.form = m_form;
    // The validator gets a pointer to the member map and stores the checked name there;
    // submitKeyPairForm reads only the map, not the fields.
    name.validator = requiredInto(&m_values, NameKey, QStringLiteral("请输入密钥对名称"));
    m_name = new AppTextField(name, m_content);
    addRow(m_contentLayout, m_content, QStringLiteral("名称"), m_name);

    if (!m_editing) {
        // Index 0 matches the initial Mode::Import. The switch sits outside the key section, so it
        // survives the rebuild that its own press sets off.
        m_switch = new SegmentSwitch({QStringLiteral("导入密钥对"), QStringLiteral("生成密钥对")}, 0,
                                     [this](int index) {
                                         if (index == 0)
                                             chooseImport();
                                         else
                                             generateKeyPair();
                                     },
                                     m_content);
        // As wide as its labels, at the left of its row.
        auto *holder = new QWidget(m_content);
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->addWidget(m_switch);
        holderLayout->addStretch(1);
        addRow(m_contentLayout, m_content, QStringLiteral("添加方式"), holder);
    }
    // Must follow the name row and the switch, whose rows set the insert position, and comes
    // before the stretch that pushes everything up.
    rebuildKeys();
    m_contentLayout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    // Closes without a map, which showKeyPairDialog reports as nothing saved.
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { submitKeyPairForm(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    bodyLayout->addLayout(buttons);
}

// Puts a fixed-width label and a stretching field on one line. The constructor uses it for the
// outer rows and rebuildKeys for the rows inside the key section, hence the column and parent
// arguments.
void KeyPairDialog::addRow(QVBoxLayout *column, QWidget *parent, const QString &label, QWidget *field)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    QWidget *text = boldText(label);
    text->setParent(parent);
    text->setFixedWidth(LabelWidth);
    line->addWidget(text);
    line->addWidget(field, 1);
    // The entry's name is its hint; the label tells what it holds.
    if (auto *entry = qobject_cast<AppTextField *>(field))
        entry->editor()->setAccessibleDescription(label);
    column->addLayout(line);
}

void KeyPairDialog::rebuildKeys()
{
    // The old fields leave the form at once: a check must never run on a
    // field that is no longer shown.
    delete m_keySection;
    // These widgets were children of the deleted section. Without the reset the public accessors
    // would return dangling pointers, since each mode sets only some of them again.
    m_importKey = nullptr;
    m_privateKey = nullptr;
    m_publicKey = nullptr;
    m_note = nullptr;

    m_keySection = new QWidget(m_content);
    m_keySection->setObjectName(QStringLiteral("keyPairKeys"));
    auto *column = new QVBoxLayout(m_keySection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(RowSpacing);

    if (m_mode == Mode::Import) {
        AppTextFieldOptions key;
        key.hint = QStringLiteral("请输入和服务器配对的RSA私钥");
        key.maxLines = KeyLines;
        key.form = m_form;
        // Only the import field joins the form here. In Make mode validation covers just the name,
        // and an add without a private key is refused by saveKeyPair instead.
        key.validator = requiredInto(&m_values, PrivateKeyKey, QStringLiteral("请输入RSA私钥"));
        m_importKey = new AppTextField(key, m_keySection);
        addRow(column, m_keySection, QStringLiteral("RSA私钥"), m_importKey);
    } else {
        AppTextFieldOptions privateKey;
        privateKey.hint = QStringLiteral("暂无SSH私钥");
        // Only the field gets the decrypted text; m_values keeps the key as the service sent it,
        // and that form is what a save sends back.
        privateKey.value = decryptText(m_values.text(PrivateKeyKey), true);
        privateKey.readOnly = true;
        privateKey.obscure = true;
        privateKey.maxLines = KeyLines;
        privateKey.onTap = [this] { copyPrivateKey(); };
        m_privateKey = new AppTextField(privateKey, m_keySection);
        addRow(column, m_keySection, QStringLiteral("RSA私钥"), m_privateKey);

        AppTextFieldOptions publicKey;
        publicKey.hint = QStringLiteral("没有导入RSA公钥");
        publicKey.value = m_values.text(PublicKeyKey);
        publicKey.readOnly = true;
        publicKey.maxLines = KeyLines;
        publicKey.onTap = [this] { copyPublicKey(); };
        m_publicKey = new AppTextField(publicKey, m_keySection);
        addRow(column, m_keySection, QStringLiteral("RSA公钥"), m_publicKey);
        // A public key is one long line that wraps. The box shows it from its
        // start and never scrolls sideways: the cursor at the end of a full
        // line would otherwise shift every wrapped line left by a character.
        QPlainTextEdit *keyBox = m_publicKey->textEdit();
        keyBox->moveCursor(QTextCursor::Start);
        QScrollBar *sideways = keyBox->horizontalScrollBar();
        sideways->setValue(0);
        // Setting 0 emits valueChanged once more, this time with 0, so the test ends the
        // recursion. With m_publicKey as the context, the connection goes away together with the
        // field at the next rebuild.
        connect(sideways, &QScrollBar::valueChanged, m_publicKey, [sideways](int value) {
            if (value != 0)
                sideways->setValue(0);
        });

        const QString noteText = QStringLiteral("点击文本框复制RSA公钥到阿里云或腾讯云后台");
        m_note = new QLabel(noteText, m_keySection);
        m_note->setObjectName(QStringLiteral("keyPairNote"));
        m_note->setFont(Theme::uiFont(NoteSize));
        m_note->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::Grey.name()));
        m_note->setAccessibleName(noteText);
        m_note->setWordWrap(true);
        // Under the fields, clear of the label column.
        auto *noteRow = new QHBoxLayout;
        noteRow->setSpacing(0);
        noteRow->addSpacing(LabelWidth);
        noteRow->addWidget(m_note, 1);
        column->addLayout(noteRow);
    }

    // Below the name and the switch, above the stretch.
    const int switchRows = m_switch ? 1 : 0;
    // The name row is index 0. When adding, the switch is index 1 and the section goes to 2; when
    // editing there is no switch and it goes to 1. Deleting the old section also removed it from
    // the layout, so the same index fits on every rebuild.
    m_contentLayout->insertWidget(1 + switchRows, m_keySection);
    m_keySection->show();
    // chooseImport and generateKeyPair are public and can change the mode without a press, so the
    // switch is set from m_mode here.
    if (m_switch)
        m_switch->setCurrentIndex(m_mode == Mode::Make ? 1 : 0);
}

void KeyPairDialog::chooseImport()
{
    // Generated keys belong together: dropped both, never kept half.
    m_values.insert(PrivateKeyKey, QString());
    m_values.insert(PublicKeyKey, QString());
    // Already importing: a rebuild would create an empty field and lose the text typed so far.
    if (m_mode == Mode::Import)
        return;
    m_mode = Mode::Import;
    rebuildKeys();
}

QCoro::Task<void> KeyPairDialog::generateKeyPair()
{
    QPointer<KeyPairDialog> guard(this);
    // The read-only fields appear before the request is sent. A repeated call in Make mode skips
    // this and leaves the current keys on show while the new pair is made.
    if (m_mode != Mode::Make) {
        m_mode = Mode::Make;
        rebuildKeys();
    }
    showLoadingToast(str("正在生成密钥对"));
    const Map reply = co_await makeKeyPair();
    // The dialog may have been closed or destroyed during the call; the late reply is then
    // dropped.
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::code(reply) != 0) {
        // The keys stay as they were.
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // Both halves are replaced together, with no co_await in between, so the map does not mix two
    // pairs.
    guard->m_values.insert(str("private_key"), reply.text(str("private_key")));
    guard->m_values.insert(str("public_key"), reply.text(str("public_key")));
    dismissLoadingToast();
    // The key fields take their text only when they are built, so new values need a rebuild to
    // show.
    guard->rebuildKeys();
}

QCoro::Task<void> KeyPairDialog::submitKeyPairForm()
{
    // The flag is tested before validate(), so a second press during a save does not run the
    // validators again. A successful validation is what brings the typed text into m_values.
    if (m_saving || !m_form->validate())
        co_return;
    QPointer<KeyPairDialog> guard(this);
    m_saving = true;
    showLoadingToast(str("正在保存密钥对"));
    // A copy of its own, so changes to m_values during the call do not alter what is being sent.
    const Map form = m_values;
    const Map reply = co_await saveKeyPair(form);
    if (!guard || !guard->isShown())
        co_return;
    // Reset before the reply is judged: after a refusal the dialog stays open with its input and
    // can be submitted again.
    guard->m_saving = false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    guard->close(QVariant::fromValue(reply.map(str("ssh"))));
}

void KeyPairDialog::copyPrivateKey()
{
    // Decrypted afresh from the map, so the clipboard gets the readable key and not the stored
    // form. An import field has no such tap action.
    QGuiApplication::clipboard()->setText(decryptText(m_values.text(PrivateKeyKey), true));
    showSuccessToast(QStringLiteral("RSA私钥已成功复制到粘贴板"));
}

void KeyPairDialog::copyPublicKey()
{
    QGuiApplication::clipboard()->setText(m_values.text(PublicKeyKey));
    showSuccessToast(QStringLiteral("RSA公钥已成功复制到粘贴板"));
}

QCoro::Task<std::optional<Map>> showKeyPairDialog(QWidget *context, std::optional<Map> values)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    // Without a navigator there is nowhere to show the dialog; the caller sees the same result as
    // for a cancel.
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new KeyPairDialog(std::move(values)));
    // Only a successful submit closes with a Map. The type is compared, not the content, so even
    // an empty record counts as saved.
    if (result.metaType() != QMetaType::fromType<Map>())
        co_return std::nullopt;
    co_return result.value<Map>();
}
