/*
 * Checks TReader, which parses a text description of a component tree and applies it to a root
 * object. The test classes publish their properties and methods through VCL_PUBLISHED. The reader
 * looks up each property named in the text in that table, converts the value to the property's
 * kind, creates nested objects by class name and binds them to the root's published fields.
 * References to components and event handlers are resolved by name against the created objects and
 * the root's published methods. Every error is an EReadError whose message starts with the
 * description's name and the line of the fault.
 */
#include "vcl/Reader.h"
#include "vcl/Persistent.h"
#include "vcl/StringList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

enum TShape { shRound, shSquare, shStar };
using TSides = unsigned;

// A sub-object reached through a dotted property path.
class TPen : public TPersistent {
    // Reached through the Pen property of TWidget, so its properties are set with dotted names
    // such as Pen.Width.
    VCL_CLASS(TPen, TPersistent)
public:
    int Width = 1;
    std::string Style;
};

VCL_PUBLISHED(TPen, p) {
    p.Integer("Width", &TPen::Width, &TPen::Width);
    p.String("Style", &TPen::Style, &TPen::Style);
}

// A component that records how the description reached it.
class TWidget : public TComponent {
    VCL_CLASS(TWidget, TComponent)
public:
    explicit TWidget(TComponent* owner) : TComponent(owner) {}

    // Records the parent the reader passes in, which for nested objects is the enclosing object
    // rather than the owner.
    void SetParentComponent(TComponent* value) override { ParentSeen = value; }

    int Size = 0;
    int Colour = 0;
    bool Flag = false;
    TShape Shape = shRound;
    TSides Sides = 0;
    std::string Text;
    std::u16string Wide;
    double Ratio = 0;
    TPen Pen;
    TStringList Lines;
    TWidget* Buddy = nullptr;
    TNotifyEvent OnPoke;
    std::function<void(TObject*, int&)> OnCount;
    TComponent* ParentSeen = nullptr;
};

VCL_PUBLISHED(TWidget, p) {
    p.Integer("Size", &TWidget::Size, &TWidget::Size);
    // Idents let the text give named values instead of numbers, so clSystem in the text yields the
    // value listed beside it.
    p.Integer("Colour", &TWidget::Colour, &TWidget::Colour)
        .Idents({{"clRed", 0x0000FF}, {"clSystem", -16777201}});
    p.Boolean("Flag", &TWidget::Flag, &TWidget::Flag);
    p.Enumeration("Shape", shStar, &TWidget::Shape, &TWidget::Shape)
        .Names({"shRound", "shSquare", "shStar"});
    // Each name stands for one bit in list order, so sdLeft is bit 0 and sdRight is bit 2;
    // [sdLeft, sdRight] gives 0b101.
    p.Set<TSides>("Sides", &TWidget::Sides, &TWidget::Sides).Names({"sdLeft", "sdTop", "sdRight"});
    p.String("Text", &TWidget::Text, &TWidget::Text);
    p.WideString("Wide", &TWidget::Wide, &TWidget::Wide);
    p.Float("Ratio", &TWidget::Ratio, &TWidget::Ratio);
    // There is no setter: the reader fills the embedded TPen in place through the pointer this
    // returns.
    p.Object<TPen>("Pen", [](const TWidget& w) { return const_cast<TPen*>(&w.Pen); });
    p.Object<TStringList>("Lines",
                          [](const TWidget& w) { return const_cast<TStringList*>(&w.Lines); });
    // Set from a component name in the text, which may name a component that appears later in the
    // description.
    p.Object<TWidget>("Buddy", &TWidget::Buddy, &TWidget::Buddy);
    p.Event("OnPoke", &TWidget::OnPoke);
    p.Event("OnCount", &TWidget::OnCount);
}

// The root: published fields for two of its components and two handlers.
class TBoard : public TWidget {
    VCL_CLASS(TBoard, TWidget)
public:
    explicit TBoard(TComponent* owner) : TWidget(owner) {}

    void Poked(TObject* sender) { Pokes.push_back(sender); }
    void Counted(TObject*, int& count) { count += 10; }

    TWidget* First = nullptr;
    TWidget* Second = nullptr;
    std::vector<TObject*> Pokes;
};

VCL_PUBLISHED(TBoard, p) {
    p.Object<TWidget>("First", &TBoard::First, &TBoard::First);
    p.Object<TWidget>("Second", &TBoard::Second, &TBoard::Second);
    // Event properties in the text name these published methods, and the reader looks them up on
    // the root.
    p.Method("Poked", &TBoard::Poked);
    p.Method("Counted", &TBoard::Counted);
}

class ReaderTest : public ::testing::Test {
protected:
    // The reader creates nested components by class name, so TWidget must be registered; TBoard,
    // the root, is passed in already built.
    void SetUp() override { RegisterClass(TWidget::StaticClass()); }
    void TearDown() override { UnRegisterClass(TWidget::StaticClass()); }

    void Read(const std::string& text) {
        // "TBOARD" is the name that opens every error message, followed by the line in
        // parentheses.
        TReader reader(text, "TBOARD");
        reader.ReadRootComponent(&board);
    }

    TBoard board{nullptr};
};

TEST_F(ReaderTest, ValuesOfEveryKindReachTheirProperties) {
    Read(R"(object Board: TBoard
  Size = -12
  Colour = clSystem
  Flag = True
  Shape = shSquare
  Sides = [sdLeft, sdRight]
  Text = 'It''s '#65#228'ok' +
    ' and more'
  Wide = 'wide '#8364
  Ratio = 2.5
  Pen.Width = 3
  Pen.Style = 'dash'   // a comment
  Lines.Strings = (
    'one'
    'two')
end
)");
    EXPECT_EQ(board.Name(), "Board");
    EXPECT_EQ(board.Size, -12);
    EXPECT_EQ(board.Colour, -16777201);
    EXPECT_TRUE(board.Flag);
    EXPECT_EQ(board.Shape, shSquare);
    EXPECT_EQ(board.Sides, 0b101u);
    // Two quotes inside a text stand for one quote, and #n adds the character with that code,
    // encoded as UTF-8 in a std::string as the expected bytes show. A + joins texts across lines.
    EXPECT_EQ(board.Text, "It's A\xC3\xA4ok and more");
    // In a wide string the same #n form yields one UTF-16 unit.
    EXPECT_EQ(board.Wide, u"wide \u20AC");
    EXPECT_DOUBLE_EQ(board.Ratio, 2.5);
    EXPECT_EQ(board.Pen.Width, 3);
    EXPECT_EQ(board.Pen.Style, "dash");
    ASSERT_EQ(board.Lines.Count(), 2);
    EXPECT_EQ(board.Lines[0], "one");
    EXPECT_EQ(board.Lines[1], "two");
}

TEST_F(ReaderTest, NestedObjectsAreOwnedByTheRootNestedInTheirParentAndBoundToFields) {
    Read(R"(object Board: TBoard
  object First: TWidget
    Size = 1
    object Inner: TWidget
      Size = 2
    end
  end
  object Second: TWidget
  end
end
)");
    // All three nested objects count as components of the root, Inner included, even though it is
    // written inside First.
    ASSERT_EQ(board.ComponentCount(), 3);
    auto* first = dynamic_cast<TWidget*>(board.FindComponent("First"));
    auto* inner = dynamic_cast<TWidget*>(board.FindComponent("Inner"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(board.First, first);
    EXPECT_EQ(board.Second, board.FindComponent("Second"));
    EXPECT_EQ(first->Owner(), &board);
    // Ownership goes to the root in both cases, while the parent seen below follows the nesting.
    EXPECT_EQ(inner->Owner(), &board);
    EXPECT_EQ(first->ParentSeen, &board);
    EXPECT_EQ(inner->ParentSeen, first);
    EXPECT_EQ(inner->Size, 2);
}

TEST_F(ReaderTest, ReferencesMayPointForwardAndToTheRoot) {
    Read(R"(object Board: TBoard
  Buddy = Second
  object First: TWidget
    Buddy = Board
  end
  object Second: TWidget
  end
end
)");
    // Buddy = Second comes before Second is created, so references are resolved once the objects
    // exist. The root can be named by its own name.
    EXPECT_EQ(board.Buddy, board.Second);
    EXPECT_EQ(board.First->Buddy, &board);
}

TEST_F(ReaderTest, EventsAreBoundToTheRootsPublishedMethods) {
    Read(R"(object Board: TBoard
  object First: TWidget
    OnPoke = Poked
    OnCount = Counted
  end
end
)");
    ASSERT_TRUE(board.First->OnPoke);
    board.First->OnPoke(board.First);
    EXPECT_EQ(board.Pokes, std::vector<TObject*>{board.First});
    int count = 1;
    board.First->OnCount(board.First, count);
    // Counted adds 10 to the count passed by reference, taking it from 1 to 11.
    EXPECT_EQ(count, 11);
}

TEST_F(ReaderTest, FaultsNameTheDescriptionAndTheLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"unknown property", "object Board: TBoard\n  Nothing = 1\nend\n",
         "TBOARD(2): property Nothing of TBoard does not exist"},
        {"unknown class", "object Board: TBoard\n\n  object X: TNowhere\n  end\nend\n",
         "TBOARD(3): class TNowhere not found"},
        {"wrong root", "object Board: TWidget\nend\n",
         "TBOARD(1): the description is of TWidget, not of TBoard"},
        {"bad enumeration", "object Board: TBoard\n  Shape = shOval\nend\n",
         "TBOARD(2): \"shOval\" is no value of the property Shape"},
        {"bad set element", "object Board: TBoard\n  Sides = [sdLeft, sdBack]\nend\n",
         "TBOARD(2): \"sdBack\" is no value of the property Sides"},
        {"text for a number", "object Board: TBoard\n  Size = 'ten'\nend\n",
         "TBOARD(2): wrong kind of value for the property Size"},
        {"unclosed text", "object Board: TBoard\n  Text = 'open\nend\n",
         "TBOARD(2): text without its closing quote"},
        {"missing component", "object Board: TBoard\n  Buddy = Nobody\nend\n",
         "TBOARD(2): there is no component Nobody"},
        {"missing method", "object Board: TBoard\n  OnPoke = Nothing\nend\n",
         "TBOARD(2): TBoard has no published method Nothing"},
        {"handler of another shape", "object Board: TBoard\n  OnPoke = Counted\nend\n",
         "TBOARD(2): The handler does not fit the event OnPoke"},
        {"no end", "object Board: TBoard\n  Size = 1\n",
         "TBOARD(3): expected a property, \"object\" or \"end\" at the end of the text"},
        {"trailing text", "object Board: TBoard\nend\nend\n",
         "TBOARD(3): text after the last \"end\""},
        {"duplicate name",
         "object Board: TBoard\n  object A: TWidget\n  end\n  object A: TWidget\n  end\nend\n",
         "TBOARD(4): A component named A already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh root, so a partly read description cannot carry into the next
        // case.
        TBoard root(nullptr);
        TReader reader(c.text, "TBOARD");
        try {
            reader.ReadRootComponent(&root);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST_F(ReaderTest, ClassesGivenToTheReaderNeedNoRegistration) {
    UnRegisterClass(TWidget::StaticClass());
    TReader reader("object Board: TBoard\n  object First: TWidget\n  end\nend\n", "TBOARD");
    // A class given to this reader is found even though it is no longer registered.
    reader.AddClass(TWidget::StaticClass());
    reader.ReadRootComponent(&board);
    EXPECT_NE(board.First, nullptr);
    // Created lists the objects the reader made. The root was supplied, so only First is in it.
    ASSERT_EQ(reader.Created().size(), 1u);
    EXPECT_EQ(reader.Created()[0], board.First);
}

} // namespace
