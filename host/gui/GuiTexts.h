#pragma once

#include "host/store/StoreTypes.h"

#include <QLocale>
#include <QString>

namespace mailhost {

// Every text the explorer window and its dialogs show, in English or German.
// The language is chosen from the user's language as the add-ins choose
// theirs (the locale environment: German in any country gives German, every
// other language English), once, when the window is made. Plain data; any
// thread.
struct GuiTexts {
    // German for a primary language 7, else English.
    static GuiTexts forLanguage(unsigned short languageId);
    // The user's language (GetUserDefaultLangID).
    static GuiTexts forUser();
    static GuiTexts english();
    static GuiTexts german();

    // The name a default folder shows (the store's name for the others).
    QString folderName(DefaultFolder which) const;

    bool isGerman = false;
    // Numbers and dates are written in the texts' language.
    QLocale locale;
    // Qt's own texts (standard buttons, context menus) for that language.
    QString qtTranslation;

    QString programName;
    QString windowTitle; // %1 the folder

    QString fileMenu, newMessage, openMessage, quit;
    QString editMenu, deleteMessages, moveToFolder, markRead, markUnread, selectAll;
    QString viewMenu, showAllHeaders, refresh;
    QString folderMenu, newFolder, newFolderPrompt, newFolderFailed;
    QString standardToolBar;

    QString inbox, deletedItems, junk, sentItems, drafts, contacts;

    QString columnFrom, columnSubject, columnSpam, columnReceived, columnSize;
    QString columnName, columnEmail;
    QString noSubject;
    QString spamToolTip; // %1 score, %2 required, %3 rules
    QString spamNoRules; // for a result without rules
    QString sizeKiB;     // %1 the number

    QString counts;       // %1 messages, %2 unread
    QString contactCount; // %1 contacts
    QString sortReading;  // %1 done, %2 all
    QString noMessage;
    QString headerFrom, headerTo, headerCc, headerSubject, headerDate, headerSpam;
    QString spamLine;   // %1 score, %2 required, %3 rules
    QString readFailed; // %1 the error

    QString pickFolderTitle, moveFolderTitle;
    QString confirmDeleteTitle, confirmDelete;    // %1 how many
    QString actionFailed;                         // %1 what went wrong
    QString moveFailed, deleteFailed, markFailed; // %1 the subject, %2 the error
    QString addinAnswered;                        // %1 the caption, %2 the HRESULT

    QString composeTitle, composeFrom, composeTo, composeCc, composeSubject, send;
    QString noRecipient;
    QString notAnAddress;                    // %1 the text, %2 the field
    QString sent, sendCancelled, sendFailed; // sendFailed: %1 the error
};

} // namespace mailhost
