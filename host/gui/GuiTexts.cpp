/*
 * Builds the two text sets the window can show. english() sets every field, and german() starts
 * from that English set and overwrites the fields it translates, so any field german() leaves out
 * keeps its English text. forLanguage chooses a set from the primary language of a Windows
 * language id, and forUser passes it the user's default language. folderName maps a default folder
 * to the matching field of a set that is already built.
 */
#include "host/gui/GuiTexts.h"

#include "win/WinNls.h"

namespace mailhost {

// Only the primary language decides. German with any sublanguage gives german(), and every other
// id gives english(), including 0 or an unknown one.
GuiTexts GuiTexts::forLanguage(unsigned short languageId) {
    return PRIMARYLANGID(languageId) == LANG_GERMAN ? german() : english();
}

GuiTexts GuiTexts::forUser() {
    // Nothing is cached: each call asks Windows for the user default language again and builds a
    // fresh set.
    return forLanguage(GetUserDefaultLangID());
}

// Returns a copy of this set's field, so the folder name follows the language the set was built
// for.
QString GuiTexts::folderName(DefaultFolder which) const {
    switch (which) {
    case DefaultFolder::Inbox:
        return inbox;
    case DefaultFolder::DeletedItems:
        return deletedItems;
    case DefaultFolder::Junk:
        return junk;
    case DefaultFolder::SentItems:
        return sentItems;
    case DefaultFolder::Drafts:
        return drafts;
    case DefaultFolder::Contacts:
        return contacts;
    }
    // Reached only for a value outside the six cases listed, such as an integer cast to
    // DefaultFolder; callers then get an empty string.
    return QString();
}

GuiTexts GuiTexts::english() {
    // Every field is set here. german() copies this set, so a field added only here shows its
    // English text in both languages.
    GuiTexts t;
    t.isGerman = false;
    // The locale writes the numbers and dates the list model shows, such as scores with one
    // decimal and short dates. An English set writes 1.5 where a German one writes 1,5.
    t.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    t.programName = QStringLiteral("mailhost");
    t.windowTitle = QStringLiteral("%1 - mailhost");

    // In Qt menu and label texts, '&' marks the following letter as the keyboard mnemonic and is
    // not shown.
    t.fileMenu = QStringLiteral("&File");
    t.newMessage = QStringLiteral("&New Message");
    t.openMessage = QStringLiteral("&Open");
    t.quit = QStringLiteral("&Quit");
    t.editMenu = QStringLiteral("&Edit");
    t.deleteMessages = QStringLiteral("&Delete");
    t.moveToFolder = QStringLiteral("&Move to Folder...");
    t.markRead = QStringLiteral("Mark as &Read");
    t.markUnread = QStringLiteral("Mark as &Unread");
    t.selectAll = QStringLiteral("Select &All");
    t.viewMenu = QStringLiteral("&View");
    t.showAllHeaders = QStringLiteral("Show All &Headers");
    t.refresh = QStringLiteral("Re&fresh");
    t.folderMenu = QStringLiteral("F&older");
    t.newFolder = QStringLiteral("&New Folder...");
    t.newFolderPrompt = QStringLiteral("Name of the new folder:");
    // The %1 and %2 markers here and below are filled by QString::arg, so a translation must keep
    // every one of them.
    t.newFolderFailed = QStringLiteral("The folder cannot be made: %1");
    t.standardToolBar = QStringLiteral("Standard");

    t.inbox = QStringLiteral("Inbox");
    t.deletedItems = QStringLiteral("Deleted Items");
    t.junk = QStringLiteral("Junk E-mail");
    t.sentItems = QStringLiteral("Sent Items");
    t.drafts = QStringLiteral("Drafts");
    t.contacts = QStringLiteral("Contacts");

    t.columnFrom = QStringLiteral("From");
    t.columnSubject = QStringLiteral("Subject");
    t.columnSpam = QStringLiteral("Spam");
    t.columnReceived = QStringLiteral("Received");
    t.columnSize = QStringLiteral("Size");
    t.columnName = QStringLiteral("Name");
    t.columnEmail = QStringLiteral("E-mail address");
    t.noSubject = QStringLiteral("(no subject)");
    // The '\n' puts the rule list on its own line of the tooltip. The list model fills %1 and %2
    // with one decimal and %3 with the rules joined by ", ".
    t.spamToolTip = QStringLiteral("SpamAssassin score %1 (required %2)\nRules: %3");
    t.spamNoRules = QStringLiteral("none");
    // The list model fills %1 with units of 1024 bytes, rounded up and at least 1.
    t.sizeKiB = QStringLiteral("%1 KB");

    t.counts = QStringLiteral("Messages: %1, unread: %2");
    t.contactCount = QStringLiteral("Contacts: %1");
    t.sortReading = QStringLiteral("Reading messages to sort them: %1 of %2");
    t.noMessage = QStringLiteral("No message selected.");
    t.headerFrom = QStringLiteral("From:");
    t.headerTo = QStringLiteral("To:");
    t.headerCc = QStringLiteral("Cc:");
    t.headerSubject = QStringLiteral("Subject:");
    t.headerDate = QStringLiteral("Date:");
    t.headerSpam = QStringLiteral("Spam:");
    t.spamLine = QStringLiteral("score %1 (required %2): %3");
    t.readFailed = QStringLiteral("The message cannot be read: %1");

    t.pickFolderTitle = QStringLiteral("Select Folder");
    t.moveFolderTitle = QStringLiteral("Move to Folder");
    t.confirmDeleteTitle = QStringLiteral("Delete Permanently");
    // %1 is a count, which is why the text reads '(s)' and has no separate plural form.
    t.confirmDelete = QStringLiteral("Delete %1 message(s) from Deleted Items for good?");
    t.actionFailed = QStringLiteral("Not everything could be done:\n%1");
    t.moveFailed = QStringLiteral("\"%1\" cannot be moved: %2");
    t.deleteFailed = QStringLiteral("\"%1\" cannot be deleted: %2");
    t.markFailed = QStringLiteral("\"%1\" cannot be marked: %2");
    t.addinAnswered = QStringLiteral("\"%1\": the add-in answered %2");

    t.composeTitle = QStringLiteral("New Message");
    t.composeFrom = QStringLiteral("&From:");
    t.composeTo = QStringLiteral("&To:");
    t.composeCc = QStringLiteral("&Cc:");
    t.composeSubject = QStringLiteral("&Subject:");
    t.send = QStringLiteral("&Send");
    t.noRecipient = QStringLiteral("Give at least one recipient in To or Cc.");
    t.notAnAddress = QStringLiteral("\"%1\" in %2 is not an e-mail address.");
    t.sent = QStringLiteral("The message was sent and is in Sent Items.");
    t.sendCancelled = QStringLiteral("An add-in stopped the send; the message stays in Drafts.");
    t.sendFailed = QStringLiteral("The message cannot be sent: %1");
    return t;
}

GuiTexts GuiTexts::german() {
    // Starts from english(), so programName, windowTitle and every field not set below keep their
    // English text.
    GuiTexts t = english();
    t.isGerman = true;
    // German language with Germany as the country gives the decimal comma and the day-first dates
    // in the list's columns.
    t.locale = QLocale(QLocale::German, QLocale::Germany);
    // Names a Qt translation catalogue. english() leaves this field empty.
    t.qtTranslation = QStringLiteral("qtbase_de");

    t.fileMenu = QStringLiteral("&Datei");
    t.newMessage = QStringLiteral("&Neue Nachricht");
    // The '&' moves with the translation, and its letter need not match the English one.
    t.openMessage = QStringLiteral("Ö&ffnen");
    t.quit = QStringLiteral("&Beenden");
    t.editMenu = QStringLiteral("&Bearbeiten");
    t.deleteMessages = QStringLiteral("&Löschen");
    t.moveToFolder = QStringLiteral("In &Ordner verschieben...");
    t.markRead = QStringLiteral("Als &gelesen markieren");
    t.markUnread = QStringLiteral("Als &ungelesen markieren");
    t.selectAll = QStringLiteral("&Alles auswählen");
    t.viewMenu = QStringLiteral("&Ansicht");
    t.showAllHeaders = QStringLiteral("Alle &Kopfzeilen anzeigen");
    t.refresh = QStringLiteral("A&ktualisieren");
    t.folderMenu = QStringLiteral("O&rdner");
    t.newFolder = QStringLiteral("&Neuer Ordner...");
    t.newFolderPrompt = QStringLiteral("Name des neuen Ordners:");
    t.newFolderFailed = QStringLiteral("Der Ordner kann nicht angelegt werden: %1");
    // The word is the same in both languages but is set anyway, so this list of fields follows the
    // order of english().
    t.standardToolBar = QStringLiteral("Standard");

    t.inbox = QStringLiteral("Posteingang");
    t.deletedItems = QStringLiteral("Gelöschte Elemente");
    t.junk = QStringLiteral("Junk-E-Mail");
    t.sentItems = QStringLiteral("Gesendete Elemente");
    t.drafts = QStringLiteral("Entwürfe");
    t.contacts = QStringLiteral("Kontakte");

    t.columnFrom = QStringLiteral("Von");
    t.columnSubject = QStringLiteral("Betreff");
    t.columnSpam = QStringLiteral("Spam");
    t.columnReceived = QStringLiteral("Erhalten");
    t.columnSize = QStringLiteral("Größe");
    t.columnName = QStringLiteral("Name");
    t.columnEmail = QStringLiteral("E-Mail-Adresse");
    t.noSubject = QStringLiteral("(kein Betreff)");
    t.spamToolTip = QStringLiteral("SpamAssassin-Wert %1 (nötig %2)\nRegeln: %3");
    t.spamNoRules = QStringLiteral("keine");
    t.sizeKiB = QStringLiteral("%1 KB");

    t.counts = QStringLiteral("Nachrichten: %1, ungelesen: %2");
    t.contactCount = QStringLiteral("Kontakte: %1");
    t.sortReading = QStringLiteral("Nachrichten werden zum Sortieren gelesen: %1 von %2");
    t.noMessage = QStringLiteral("Keine Nachricht ausgewählt.");
    t.headerFrom = QStringLiteral("Von:");
    t.headerTo = QStringLiteral("An:");
    t.headerCc = QStringLiteral("Cc:");
    t.headerSubject = QStringLiteral("Betreff:");
    t.headerDate = QStringLiteral("Datum:");
    t.headerSpam = QStringLiteral("Spam:");
    t.spamLine = QStringLiteral("Wert %1 (nötig %2): %3");
    t.readFailed = QStringLiteral("Die Nachricht kann nicht gelesen werden: %1");

    t.pickFolderTitle = QStringLiteral("Ordner auswählen");
    t.moveFolderTitle = QStringLiteral("In Ordner verschieben");
    t.confirmDeleteTitle = QStringLiteral("Endgültig löschen");
    // German texts quote names with „…“ where the English ones use straight double quotes.
    t.confirmDelete =
        QStringLiteral("%1 Nachricht(en) endgültig aus „Gelöschte Elemente“ entfernen?");
    t.actionFailed = QStringLiteral("Nicht alles konnte ausgeführt werden:\n%1");
    t.moveFailed = QStringLiteral("„%1“ kann nicht verschoben werden: %2");
    t.deleteFailed = QStringLiteral("„%1“ kann nicht gelöscht werden: %2");
    t.markFailed = QStringLiteral("„%1“ kann nicht markiert werden: %2");
    t.addinAnswered = QStringLiteral("„%1“: das Add-in antwortete %2");

    t.composeTitle = QStringLiteral("Neue Nachricht");
    t.composeFrom = QStringLiteral("&Von:");
    t.composeTo = QStringLiteral("&An:");
    t.composeCc = QStringLiteral("&Cc:");
    t.composeSubject = QStringLiteral("&Betreff:");
    t.send = QStringLiteral("&Senden");
    t.noRecipient = QStringLiteral("Geben Sie mindestens einen Empfänger unter An oder Cc an.");
    t.notAnAddress = QStringLiteral("„%1“ unter %2 ist keine E-Mail-Adresse.");
    t.sent = QStringLiteral("Die Nachricht wurde gesendet und liegt in „Gesendete Elemente“.");
    t.sendCancelled =
        QStringLiteral("Ein Add-in hat das Senden angehalten; die Nachricht bleibt in „Entwürfe“.");
    t.sendFailed = QStringLiteral("Die Nachricht kann nicht gesendet werden: %1");
    return t;
}

} // namespace mailhost
