// The conversation of a tab (chat lines, instant messages, links) and the
// closing of a call on its tab.
#include "ui/MessagesDlg.h"

#include <utility>

#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "core/Browser.h"
#include "core/CallEventCommand.h"
#include "core/LangPack.h"
#include "core/TextUtil.h"
#include "engine/CallWindowCalls.h"
#include "engine/EngineState.h"
#include "lists/Calls.h"
#include "settings/SettingsStore.h"
#include "ui/CButtonEx.h"
#include "ui/CClosableTabCtrl.h"
#include "ui/MainDlg.h"
#include "ui/Preview.h"
#include "ui/UiText.h"

namespace {

// Both writers of a line use these two colours, writeLine for the box and LineHtml for the stored
// HTML, so the two agree.
const QColor kGrey(131, 131, 131);
const QColor kRemote(21, 101, 206);

QTextCharFormat charFormat(const QColor &colour, double points, bool bold)
{
    QTextCharFormat f;
    f.setForeground(colour);
    f.setFontPointSize(points);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

// The few formats a line is written in, made once.
struct LineFormats
{
    // AddMessage repeats these sizes, weights and colours as plain values when it writes the same
    // line as HTML. Change both together, or the box and record->rtf show different conversations.
    QTextCharFormat time = charFormat(kGrey, 8, false);
    QTextCharFormat ownName = charFormat(QColor(0, 0, 0), 10, true);
    QTextCharFormat own = charFormat(QColor(0, 0, 0), 10, false);
    QTextCharFormat remoteName = charFormat(kRemote, 10, true);
    QTextCharFormat remote = charFormat(kRemote, 10, false);
};

const LineFormats &lineFormats()
{
    static const LineFormats formats;
    return formats;
}

// The links (http, https, mailto, sip, tel) of a text.
const QRegularExpression &linkPattern()
{
    // A match runs from the scheme to the next white space, angle bracket or double quote and
    // needs at least one character after the scheme, so a bare "tel:" stays plain text.
    static const QRegularExpression re(QStringLiteral(R"((https?://|mailto:|sips?:|tel:)[^\s<>"]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Appends text with its links (http, https, mailto, sip, tel) as anchors.
void insertWithLinks(QTextCursor &cursor, const QString &text, const QTextCharFormat &format)
{
    if (!text.contains(u':')) {
        cursor.insertText(text, format);
        return;
    }
    // at marks the end of the text already written. In "call tel:100 now" the match covers 5 to
    // 12: "call " goes in plain, then the link, at becomes 12, and " now" is left for the insert
    // after the loop.
    qsizetype at = 0;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        cursor.insertText(text.mid(at, m.capturedStart() - at), format);
        // A copy for each link, so that the anchor and the underline do not carry over to the
        // plain text that follows.
        QTextCharFormat link = format;
        link.setAnchor(true);
        link.setAnchorHref(m.captured());
        link.setFontUnderline(true);
        cursor.insertText(m.captured(), link);
        at = m.capturedEnd();
    }
    cursor.insertText(text.mid(at), format);
}

int roundedSeconds(long long ms)
{
    // Rounds half a second up: 1499 ms gives 1, 1500 ms gives 2, and a call connected for under
    // 500 ms gives 0.
    return static_cast<int>(ms / 1000 + (ms % 1000 >= 500 ? 1 : 0));
}

// Used by writeLine and by LineHtml::paragraphStyle, for the left and the top margin alike.
const double kLineMargin = 100.0 / 15;

// Writes the line at the end of doc; the first line also sets the
// conversation's paragraph format (indent, space before, 1.1 lines), which
// every later paragraph inherits. One edit block: the document tells its
// views of the change once, and the cursor finds no positions meanwhile.
void writeLine(QTextDocument &doc, const ChatLine &line, bool first)
{
    const LineFormats &f = lineFormats();
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    if (first) {
        QTextBlockFormat block;
        block.setLeftMargin(kLineMargin);
        block.setTopMargin(kLineMargin);
        block.setBottomMargin(0);
        block.setLineHeight(110, QTextBlockFormat::ProportionalHeight);
        cursor.select(QTextCursor::Document);
        cursor.setBlockFormat(block);
        // characterCount includes the closing paragraph separator, so the last position is one
        // less: an empty document counts 1 and gives position 0. The move also drops the selection
        // made above, which the next insertText would otherwise replace.
        cursor.setPosition(doc.characterCount() - 1);
    } else {
        cursor.setPosition(doc.characterCount() - 1);
        cursor.insertBlock();
    }
    cursor.insertText(QStringLiteral("[%1]  ").arg(line.time), f.time);
    // AddMessage leaves the name of a system line empty, so such a line goes straight from its
    // time to its text.
    if (!line.name.isEmpty())
        cursor.insertText(line.name + QStringLiteral(": "), line.kind == MSG_REMOTE ? f.remoteName : f.ownName);
    insertWithLinks(cursor, line.text,
                    line.kind == MSG_SYSTEM ? f.time : line.kind == MSG_REMOTE ? f.remote : f.own);
    cursor.endEditBlock();
}

// The time of a line, as FormatCallTime gives it; the lines of one second
// (a call's states, its end) share one formatting.
QString lineTime(std::time_t when)
{
    // The present second is part of the key as well as the line's own time: two lines stamped 1000
    // and written at 1000 share one text, while the same stamp written at 1001 is formatted again.
    // The cache has no lock, so callers have to stay on one thread.
    static std::time_t lastWhen = -1;
    static std::time_t lastNow = -1;
    static QString last;
    const std::time_t now = std::time(nullptr);
    if (when != lastWhen || now != lastNow) {
        last = FormatCallTime(when);
        lastWhen = when;
        lastNow = now;
    }
    return last;
}

// One line of the conversation as the HTML paragraph(s) the document writer
// would give for it, written directly: building a document only to write it
// out cost more than everything else a call does to its tab. Line breaks in
// the text start new paragraphs, as they do when the text goes into a
// document.
class LineHtml
{
public:
    // The constructor opens the first paragraph and the destructor closes the last one, so the
    // string is complete only once the object is gone. It is held by reference and must outlive
    // the object.
    explicit LineHtml(QString &out) : m_out(out), m_paragraphStyle(paragraphStyle()) { open(); }
    ~LineHtml() { close(); }

    void add(const QString &text, const QColor &colour, double points, bool bold, const QString &href = {})
    {
        const QString style = spanStyle(colour, points, bold, !href.isEmpty());
        qsizetype from = 0;
        // Runs one step past the last character, so the stretch after the last break is written by
        // the same code. For "a\nb" the pass at 1 writes "a" and the pass at 3 writes "b".
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool end = i == text.size();
            const QChar ch = end ? QChar() : text.at(i);
            // The characters at which QTextCursor::insertText also starts a new block, so both
            // forms of a line split alike. The Unicode line separator is not one of them: span
            // turns it into a line break inside the paragraph.
            const bool breaks = !end
                                && (ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator || ch == u'\xfdd0'
                                    || ch == u'\xfdd1');
            if (!end && !breaks)
                continue;
            span(QStringView(text).mid(from, i - from), style, href);
            if (breaks) {
                // A carriage return with its line feed is one break: in "a\r\nb" i moves on to 2
                // and the next stretch starts at 3. Without the skip an empty paragraph would
                // appear between the two.
                if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                    ++i;
                // Closed before m_emptyStyle changes, because close reads it: a paragraph that
                // stays empty takes the style of the break that opened it, not of the one that
                // ends it.
                close();
                // An empty paragraph keeps the format of the text that broke it.
                m_emptyStyle = style;
                open();
            }
            from = i + 1;
        }
    }

private:
    // The CSS form of the block format that writeLine sets on the first line; margins and line
    // height must stay the same in both. The one argument fills both places marked %1.
    static QString paragraphStyle()
    {
        static const QString style =
            QStringLiteral(" margin-top:%1px; margin-bottom:0px; margin-left:%1px; margin-right:0px; "
                           "-qt-block-indent:0; text-indent:0px; line-height:110%;")
                .arg(QString::number(kLineMargin));
        return style;
    }
    // A line uses a handful of styles: each is written once.
    static QString spanStyle(const QColor &colour, double points, bool bold, bool link)
    {
        static QHash<quint64, QString> known;
        // The colour takes bits 0 to 31, the size in hundredths of a point starts at bit 32 (8
        // points are 800), bold is bit 62 and link is bit 63. Anything else that alters the style
        // text needs a place in the key, or two styles would share one entry.
        const quint64 key = quint64(colour.rgba()) | quint64(qRound(points * 100)) << 32 | quint64(bold) << 62
                            | quint64(link) << 63;
        auto it = known.constFind(key);
        if (it == known.constEnd())
            it = known.insert(key, QStringLiteral(" font-size:%1pt; font-weight:%2;%3 color:%4;")
                                       .arg(QString::number(points), QString::number(bold ? 700 : 400),
                                            link ? QStringLiteral(" text-decoration: underline;") : QString(),
                                            colour.name()));
        return it.value();
    }

    // m_start remembers where the paragraph begins, so that close can take the opening tag back if
    // no text follows.
    void open()
    {
        m_start = m_out.size();
        m_out += QLatin1String("\n<p style=\"") + m_paragraphStyle + QLatin1String("\">");
        m_empty = true;
    }
    // A paragraph without text is replaced as a whole by the form Qt uses for an empty one, with
    // its type marker and a line break, so that the blank line survives when the HTML is read.
    void close()
    {
        if (m_empty) {
            m_out.truncate(m_start);
            m_out += QLatin1String("\n<p style=\"-qt-paragraph-type:empty;") + m_paragraphStyle + m_emptyStyle
                     + QLatin1String("\"><br /></p>");
        } else {
            m_out += QLatin1String("</p>");
        }
    }
    void span(QStringView text, const QString &style, const QString &href)
    {
        // Empty pieces, as between two breaks in a row or before a link that starts the text, must
        // leave m_empty set.
        if (text.isEmpty())
            return;
        m_empty = false;
        if (!href.isEmpty())
            m_out += QLatin1String("<a href=\"") + href.toHtmlEscaped() + QLatin1String("\">");
        m_out += QLatin1String("<span style=\"") + style + QLatin1String("\">");
        // Escaped first and given line breaks second; the other way round the break tags
        // themselves would be escaped and show as text.
        m_out += text.toString().toHtmlEscaped().replace(QChar::LineSeparator, QLatin1String("<br />"));
        m_out += QLatin1String("</span>");
        if (!href.isEmpty())
            m_out += QLatin1String("</a>");
    }

    QString &m_out;
    QString m_paragraphStyle;
    QString m_emptyStyle;
    qsizetype m_start = 0;
    bool m_empty = true;
};

// The HTML counterpart of insertWithLinks. It cuts the text at the same places, through the same
// pattern, and passes each match as both the visible text and the address.
void addWithLinks(LineHtml &html, const QString &text, const QColor &colour, double points)
{
    // Every link has a colon: most lines (a call's states) have none.
    if (!text.contains(u':')) {
        html.add(text, colour, points, false);
        return;
    }
    qsizetype at = 0;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        html.add(text.mid(at, m.capturedStart() - at), colour, points, false);
        html.add(m.captured(), colour, points, false, m.captured());
        at = m.capturedEnd();
    }
    html.add(text.mid(at), colour, points, false);
}

} // namespace

// Adds a line to the stored conversation of any tab, but to the chat box only when the tab is the
// current one. A null record does nothing, and without a time given the line is stamped with the
// present one. The window comes to the front only if it is already visible and noForeground is
// false.
void MessagesDlg::AddMessage(MessagesTab *record, const QString &text, int kind, bool noForeground,
                             std::optional<std::time_t> when)
{
    if (!record)
        return;
    const std::time_t now = when ? *when : std::time(nullptr);
    if (kind == MSG_SYSTEM) {
        // The same system text again within the same or the next second is dropped, and the time
        // moves on, so a steady run stays one line. Last written at 100, a repeat at 101 is
        // dropped and sets 101; one at 103 is written, as 101 is not greater than 101.
        if (text == record->lastSystemLine && record->lastSystemTime > now - 2) {
            record->lastSystemTime = now;
            return;
        }
        record->lastSystemLine = text;
        record->lastSystemTime = now;
    } else {
        // A message in between ends the run, so the same system text shows again after it even
        // within the two seconds.
        record->lastSystemLine.clear();
    }
    if (isVisible() && !noForeground) {
        raise();
        activateWindow();
    }
    ChatLine line;
    line.kind = kind;
    line.text = text;
    line.time = lineTime(now);
    if (kind == MSG_OWN) {
        line.name = theSettings.account.displayName;
    } else if (kind == MSG_REMOTE) {
        line.name = record->name;
        // Shortens the tab's name for the line: "Bob (100)" becomes "Bob" and "100@host" becomes
        // "100". The @ counts only when there is no bracketed part.
        const qsizetype paren = line.name.indexOf(QLatin1String(" ("));
        if (paren >= 0)
            line.name = line.name.left(paren);
        else if (const qsizetype at = line.name.indexOf(u'@'); at >= 0)
            line.name = line.name.left(at);
    }
    const QColor colour = kind == MSG_REMOTE ? kRemote : QColor(0, 0, 0);

    // The stored conversation grows by the new paragraph alone: the history
    // is never parsed or written out again, however long it is. Its first
    // line comes from a document, for the head and the body's font.
    const bool first = record->rtf.isEmpty();
    // Searched from the end, so a long history costs nothing extra. Message text is HTML-escaped
    // when it is stored, so a closing body tag typed by someone cannot be taken for the real one.
    const qsizetype end = first ? -1 : record->rtf.lastIndexOf(QLatin1String("</body>"));
    if (end < 0) {
        QTextDocument doc;
        doc.setDefaultFont(m_chat->font());
        writeLine(doc, line, true);
        record->rtf = doc.toHtml();
    } else {
        QString paragraphs;
        {
            // The inner scope makes the destructor close the paragraph before paragraphs is
            // inserted into the stored HTML.
            LineHtml html(paragraphs);
            html.add(QStringLiteral("[%1]  ").arg(line.time), kGrey, 8, false);
            if (!line.name.isEmpty())
                html.add(line.name + QStringLiteral(": "), colour, 10, true);
            addWithLinks(html, text, kind == MSG_SYSTEM ? kGrey : colour, kind == MSG_SYSTEM ? 8 : 10);
        }
        record->rtf.insert(end, paragraphs);
    }

    if (GetTabRecord(-1) == record) {
        if (isVisible()) {
            // Lines held while the window was hidden are older than this one and go in first. A
            // first line among them must also come before the others, because it sets the
            // paragraph format they inherit.
            writeHeldLines();
            writeLine(*m_chat->document(), line, first);
            m_chat->verticalScrollBar()->setValue(m_chat->verticalScrollBar()->maximum());
        } else {
            // Only the box waits: the stored HTML already has the line. The first flag is kept
            // with it, since record->rtf is no longer empty when the line is written.
            m_heldLines.append({line, first});
        }
    } else if (kind == MSG_REMOTE) {
        // Only a remote message marks a background tab as unread; own and system lines leave its
        // icon alone.
        record->unread = true;
        UpdateTabIcon(record, -1, nullptr, nullptr);
    }
}

void MessagesDlg::writeHeldLines() const
{
    if (m_heldLines.isEmpty())
        return;
    // The list is emptied before anything is written, so a call made again meanwhile finds no line
    // to write twice.
    const QList<HeldLine> lines = std::exchange(m_heldLines, {});
    // One edit for them all: the box lays its text out once.
    QTextCursor all(m_chat->document());
    // The edit blocks of writeLine nest inside this one, so the document reports its change when
    // the outer block ends.
    all.beginEditBlock();
    for (const HeldLine &held : lines)
        writeLine(*m_chat->document(), held.line, held.first);
    all.endEditBlock();
    m_chat->verticalScrollBar()->setValue(m_chat->verticalScrollBar()->maximum());
}

// Sends trimmed text to the record's number with its URI parameters; address counts only without a
// record. True means status 0. Other statuses are shown as a system line when there is a tab, and
// otherwise only the result tells. The sent text itself is added to the conversation by the
// caller.
bool MessagesDlg::SendInstantMessage(MessagesTab *record, const QString &given, const QString &address)
{
    const QString text = given.trimmed();
    if (text.isEmpty())
        return false;
    const QString target = record ? record->number + record->uriParams : address;
    if (target.isEmpty())
        return false;
    const int status = SendWindowMessage(target, text);
    if (status == 0)
        return true;
    if (record)
        AddMessage(record, WindowStatusText(status), MSG_SYSTEM, false);
    return false;
}

void MessagesDlg::OnInputEnter()
{
    const QString text = m_input->text().trimmed();
    MessagesTab *record = GetTabRecord(-1);
    if (text.isEmpty() || !record)
        return;
    // On a failure the input keeps its text, so the user can send it again.
    if (!SendInstantMessage(record, text))
        return;
    m_input->clear();
    m_input->setFocus();
    AddMessage(record, text, MSG_OWN, false);
    if (theSettings.localDTMF && hooks().playSound)
        hooks().playSound(3);
}

// Acts on the schemes that linkPattern finds: web and mail links go to OpenInBrowser, dialling
// links to the hook if it is set. Any other scheme does nothing.
void MessagesDlg::OnChatLink(const QString &link)
{
    const QString scheme = QUrl(link).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        OpenInBrowser(link);
    else if ((scheme == QLatin1String("sip") || scheme == QLatin1String("sips") || scheme == QLatin1String("tel"))
             && hooks().openCommandLink)
        hooks().openCommandLink(link);
}

// First works out the text of the end, then detaches the call from its tab and completes the call
// log, which needs no tab. The rest, from dropping pending answers to running the configured
// command, happens only when a tab held the call.
void MessagesDlg::OnEndCall(const CallSnapshot &call, CallContext *ctx)
{
    const CallRecordFields fields = ReadCallRecord(ctx);
    const SipUriParts parts = ParseCallerUri(call.remoteInfo, fields.assertedIdentity);
    const QString commandNumber = parts.user.isEmpty() ? parts.domain : parts.user;

    QString t;
    bool elsewhere = false;
    // A call that has not reached CALL_DISCONNECTED counts as an ordinary end, whatever its last
    // status.
    if (call.state != CALL_DISCONNECTED || call.lastStatus == 200) {
        t = QStringLiteral("Call Ended");
    } else if (call.lastStatus == 404) {
        t = QStringLiteral("Incorrect dialing or non-existent number");
    } else if (call.lastStatus == 487) {
        t = QStringLiteral("Canceled");
        if (!fields.cancelReason.isEmpty())
            t = fields.cancelReason;
        // Compares the untranslated English text, so this has to come before LookupTranslation
        // further down.
        elsewhere = t == QLatin1String("Call completed elsewhere");
    } else {
        QString s = call.lastStatusText;
        if (s.contains(QLatin1String("(PJ_ERESOLVE)")))
            s = QStringLiteral("Cannot get IP address of the called host");
        else if (s.contains(QLatin1String("(WSAECONNREFUSED)")))
            s = QStringLiteral("Connection refused");
        else if (s.contains(QLatin1String("(WSAETIMEDOUT)")))
            s = QStringLiteral("Connection timed out");
        t = s;
        // Only for a call with an account: 503 with "Service Unavailable" becomes "Server Failure:
        // 503 Service Unavailable". The reason is translated here by itself, as it is no longer a
        // text of its own once joined.
        if (call.accountId != 0 && call.lastStatus >= 500 && call.lastStatus <= 599)
            t = QStringLiteral("Server Failure: %1 %2").arg(call.lastStatus).arg(LookupTranslation(s));
    }

    int index = -1;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i]->callId == call.callId) {
            index = i;
            break;
        }
    }
    MessagesTab *record = index >= 0 ? m_records[index] : nullptr;
    if (record) {
        lastEndedTab = record;
        // Makes the record a chat tab again, so a search by callId no longer finds it. The code
        // below takes the ended call's id from the snapshot.
        record->callId = -1;
        UpdateTabIcon(record, index, nullptr, nullptr);
        // The buttons serve the current tab, so the end of a call on another tab must not change
        // them.
        if (index == m_tabs->currentIndex()) {
            m_call->setText(UiText(QStringLiteral("Call")));
            m_call->show();
            m_video->setVisible(!theSettings.disableVideo);
            m_end->hide();
            UpdateHoldButton(&call);
            UpdateRecordButton(ctx);
            closeTransferDialog();
        }
    }
    const QString logNumber = record ? record->number : commandNumber;
    const QString logName = record ? record->name : callerName(parts, ctx, QString());
    const QString sipCallId = QString::fromUtf8(call.sipCallId);
    Calls *calls = theMainDlg ? theMainDlg->calls() : nullptr;

    // An incoming call that was never connected. The text prefers the user's own refusal to an
    // answer elsewhere, and "Missed Call" only fills an empty text: a caller who gives up with 487
    // and no reason stays "Canceled".
    if (call.role == ROLE_RECEIVED && call.connectMs == 0 && !fields.silent) {
        if (calls)
            calls->Add(logNumber, logName, elsewhere ? 3 : 2, sipCallId);
        if (fields.endedByUser)
            t = QStringLiteral("Declined");
        else if (elsewhere)
            t = QStringLiteral("Answered Elsewhere");
        else if (t.isEmpty())
            t = QStringLiteral("Missed Call");
    }
    t = LookupTranslation(t);
    const int seconds = roundedSeconds(call.connectMs);
    // Entries are found by the SIP call id, so this follows the Add above; the duration and text
    // of a missed call would otherwise have no entry to go to.
    if (calls) {
        calls->SetDuration(seconds, sipCallId);
        calls->SetInfo(t, sipCallId);
    }
    if (ctx)
        SetRecordFinalDuration(ctx, seconds);
    if (!record)
        return;

    // Only the ended call's own pending answer or forwarding: another call
    // that waits for its timer keeps it.
    if (hooks().dropPendingAnswers)
        hooks().dropPendingAnswers(call.callId);
    ReleaseEndedCall(call, ctx);
    if (theSettings.localDTMF && (call.state != CALL_DISCONNECTED || call.lastStatus == 200) && hooks().playSound)
        hooks().playSound(4);
    // noForeground is true, so the end of a call does not pull the window in front of the user's
    // work.
    AddMessage(record, t, MSG_SYSTEM, true);
    if (hooks().dialerUpdateCallButton) {
        const MessagesTab *current = GetTabRecord(-1);
        // Without single mode the button follows whether any call is still active. In single mode
        // it is only ever switched off here, and only if the current tab has no call.
        if (!theSettings.singleMode)
            hooks().dialerUpdateCallButton(CountActiveCalls(false) > 0);
        else if (!current || current->callId == -1)
            hooks().dialerUpdateCallButton(false);
    }
    // PostClose waits for the event loop, so the preview is not torn down in the middle of this
    // method.
    if (thePreview && CountActiveCalls(false) == 0)
        thePreview->PostClose();
    if (hooks().setStatus)
        hooks().setStatus(QStringLiteral("-"));
    // The SIP codes for busy here, busy everywhere and decline. They choose the busy command over
    // the end command and keep a refused incoming call from raising a balloon: an outgoing 404
    // shows one in single mode, an incoming 603 does not.
    const bool busy = call.state == CALL_DISCONNECTED
                      && (call.lastStatus == 486 || call.lastStatus == 600 || call.lastStatus == 603);
    if (call.state == CALL_DISCONNECTED && call.lastStatus != 200 && call.lastStatus != 487 && theSettings.singleMode
        && !(call.role == ROLE_RECEIVED && busy) && hooks().trayBalloon)
        hooks().trayBalloon(t, logName);
    const QString command = busy ? QString(theSettings.cmdCallBusy) : QString(theSettings.cmdCallEnd);
    if (!command.isEmpty()) {
        if (hooks().runCommand)
            hooks().runCommand(command, commandNumber);
        else
            RunCommand(command, commandNumber);
    }
    if (theSettings.singleMode)
        OnLastCall();
}
