#pragma once

// TReader: builds a tree of components from its text description, through
// the published-property tables. The description of a form is one readable
// text, kept as a resource of the module that holds the form's class:
//
//   object AboutBox: TAboutBox          // the root: it exists already
//     ClientWidth = 335
//     Caption = 'Info'
//     BorderIcons = [biSystemMenu]
//     Font.Name = 'MS Sans Serif'       // a property of a property's object
//     OnClose = FormClose               // a published method of the root
//     object Panel1: TPanel             // a new component, owned by the root
//       Left = 6
//       object OKButton: TButton        // nested: its parent is Panel1
//         Caption = 'OK'
//       end
//     end
//     object Memo1: TMemo
//       Lines.Strings = ('first line' 'second line')
//       PopupMenu = PopupMenu1          // a component of the root, by name
//     end
//   end
//
// Values: integers, decimal numbers, 'text' ('' is a quote; pieces joined
// with + and #nnn character codes, as 'a'#13#10'b'), identifiers (True,
// False, the names of an enumeration's values, named integers such as
// clBtnFace, components of the root, published methods of the root),
// [sets, of, names] and (lists of 'text') for string lists. "//" starts a
// comment outside text.
//
// Each new component is created through its class (registered with
// RegisterClass, or given with AddClass) with the root as owner, gets its
// name, is nested in the object that encloses it (SetParentComponent), and
// is stored in the root's published object property of the same name when
// the root has one. References to components are resolved once the whole
// description has been read, so they may point forward.
//
// Errors: EReadError "<source>(<line>): <what>" for a text that is not
// well formed, an unknown class, property, identifier, component or method,
// or a value the property refuses. Components made before the error stay
// owned by the root. One thread; the root's.

#include "vcl/Component.h"

#include <string>
#include <vector>

class TReader {
public:
    // sourceName names the description in error messages.
    TReader(std::string text, std::string sourceName);
    ~TReader();
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    // A class the description may name besides the registered ones.
    void AddClass(TClass cls);

    void ReadRootComponent(TComponent* root);

    // The components the description created, in order.
    const std::vector<TComponent*>& Created() const { return m_created; }

private:
    struct Token;
    struct Fixup;
    class Parser;

    std::string m_text;
    std::string m_source;
    std::vector<TClass> m_classes;
    std::vector<TComponent*> m_created;
};
