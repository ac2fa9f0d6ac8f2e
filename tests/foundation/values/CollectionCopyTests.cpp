#include "tests/foundation/values/Values.h"
#include "tests/probes/AllocationSpy.h"

#include <array>
#include <atomic>
#include <string>

namespace vaq::test {
namespace {

// Looks like another module's object: it is only a table of slots, each of which passes its call on to `m_inner`.
class CForeign
{
public:
    explicit CForeign(IBase* inner) : m_inner(inner) {}

    IBase* Get() { return reinterpret_cast<IBase*>(this); }

private:
    using Slot = size_t (*)(void* self, size_t, size_t, size_t, size_t);

    template <size_t Number>
    static size_t Forward(void* self, size_t a, size_t b, size_t c, size_t d)
    {
        IBase* inner = static_cast<CForeign*>(self)->m_inner;
        const size_t result = (*reinterpret_cast<Slot**>(inner))[Number](inner, a, b, c, d);
        if (auto** queried = reinterpret_cast<void**>(b); Number == 0 && *queried == inner) {
            *queried = self;
        }
        return result;
    }

    static constexpr auto kSlots = []<size_t... Numbers>(std::index_sequence<Numbers...>) {
        return std::array<Slot, sizeof...(Numbers)>{Forward<Numbers>...};
    }(std::make_index_sequence<67>());

    [[maybe_unused]] const Slot* m_table = kSlots.data();
    CRefPtr<IBase> m_inner;
};

TEST(CollectionCopy, TakesEveryTypeFromAnyModuleAndFromItself)
{
    const std::pair<CRefPtr<IBase>, CRefPtr<IBase>> pairs[] = {
        {NewRecord(), RecordOfEverything()},
        {NewList(), ListOfEverything()},
        {CStringImpl::Create(), CStringImpl::CreateFromText(L"text")},
    };
    for (const auto& [target, source] : pairs) {
        EXPECT_TRUE(CopyFrom(target, CForeign(source).Get()) && IsDirty(target));
        EXPECT_EQ(Saved(target), Saved(source));
        CForeign itselfElsewhere(target);
        for (IBase* itself : {target.Get(), itselfElsewhere.Get()}) {
            EXPECT_TRUE(CopyFrom(target, itself) && IsDirty(target));
            EXPECT_EQ(Saved(target), Saved(source));
        }
    }
}

// Two values of each kind that copies one from another: the first is large, so that it takes a while to read.
std::vector<std::pair<CRefPtr<IBase>, CRefPtr<IBase>>> TwoValuesOfEachKind()
{
    const Bytes large(1 << 20, 0xA1);
    const auto largeMemory = CMemoryImpl::Create();
    const auto smallMemory = CMemoryImpl::Create();
    const auto smallRecord = NewRecord();
    const auto smallList = NewList();
    EXPECT_TRUE(largeMemory->SetData(large.data(), large.size()) && smallMemory->SetData("small", 5) &&
                smallRecord->SetDWord(1, 1) && smallList->AddStringA("small"));
    return {
        {largeMemory, smallMemory},
        {CStringImpl::CreateFromText(std::wstring(1 << 16, L'w').c_str()), CStringImpl::CreateFromText(L"small")},
        {RecordOfEverything(), smallRecord},
        {ListOfEverything(), smallList},
    };
}

bool IsOneOf(const Bytes& form, std::initializer_list<Bytes> forms)
{
    return std::ranges::find(forms, form) != forms.end();
}

TEST(CollectionCopy, TwoObjectsCopyEachOtherAtOnce)
{
    for (const auto& [first, second] : TwoValuesOfEachKind()) {
        const Bytes firstForm = Saved(first);
        const Bytes secondForm = Saved(second);
        RunOnThreads(2, [&](size_t thread) {
            IBase* target = thread == 0 ? first : second;
            IBase* source = thread == 0 ? second : first;
            for (int round = 0; round < 200; ++round) {
                EXPECT_TRUE(CopyFrom(target, source));
            }
        });
        EXPECT_TRUE(IsOneOf(Saved(first), {firstForm, secondForm}));
        EXPECT_TRUE(IsOneOf(Saved(second), {firstForm, secondForm}));
    }
}

TEST(CollectionCopy, ACopyIsOneWholeValueOfASourceThatChanges)
{
    for (const auto& [first, second] : TwoValuesOfEachKind()) {
        const CRefPtr<IBase> source = CloneOf(first);
        const CRefPtr<IBase> target = CloneOf(second);
        const Bytes firstForm = Saved(first);
        const Bytes secondForm = Saved(second);
        std::atomic<bool> copying = true;
        RunOnThreads(2, [&](size_t thread) {
            if (thread == 0) {
                for (int round = 0; round < 200; ++round) {
                    EXPECT_TRUE(CopyFrom(target, source));
                    EXPECT_TRUE(IsOneOf(Saved(target), {firstForm, secondForm}));
                }
                copying = false;
            }
            for (size_t round = 0; copying; ++round) {
                EXPECT_TRUE(CopyFrom(source, round % 2 == 0 ? second : first));
            }
        });
    }
}

TEST(CollectionCopy, KeepsItsFlagsAndRefusesAnEmptyBlock)
{
    const auto source = RecordOfEverything();
    const auto target = NewRecord();
    ASSERT_TRUE(target->SetBool(99, true) && source->SetAutoConvert(false) && source->SetCloneObjects(true));

    EXPECT_TRUE(CopyFrom(target, source));
    EXPECT_TRUE(!target->Exists(99) && target->GetAutoConvert() && !target->GetCloneObjects());

    ASSERT_TRUE(source->SetBinary(50, nullptr, 0));
    EXPECT_FALSE(CopyFrom(target, source));
    EXPECT_EQ(target->GetCount(), 0U);
    EXPECT_TRUE(CopyFrom(source, source) && source->Exists(50));
}

TEST(CollectionCopy, ACloneIsAsDeepAsTheFlagSays)
{
    const auto source = RecordOfEverything();
    const auto child = GetObjectAs<IBase>(source, ValueType_Object);
    ASSERT_TRUE(source->SetBinary(50, nullptr, 0) && source->SetAutoConvert(false));
    for (const bool deep : {false, true}) {
        source->SetCloneObjects(deep);
        const auto clone = Query<IValueCollection>(CloneOf(source));
        EXPECT_EQ(IsDirty(clone), IsDirty(source));
        EXPECT_EQ(Saved(clone), Saved(source));
        clone->SetCloneObjects(false);
        EXPECT_EQ(GetObjectAs<IBase>(clone, ValueType_Object) != child, deep);
    }
    EXPECT_FALSE(IsDirty(CloneOf(source)));

    ASSERT_TRUE(source->SetCloneObjects(false) && source->SetObject(1, StreamOf()) && source->SetCloneObjects(true));
    EXPECT_FALSE(CloneOf(source)) << "A stream cannot be cloned";
}

TEST(CollectionCopy, ACloneIsWholeOrNothingWhenMemoryRunsOut)
{
    const auto source = ListOfEverything();
    source->SetCloneObjects(true);
    const auto cloneable = Query<ICloneable>(source);
    const Bytes whole = Saved(source);
    CAllocationSpy spy;

    const size_t tried = ForEachAllocationFailure(spy, [&](auto arm) {
        CRefPtr<IBase> clone;
        arm();
        const bool cloned = cloneable->Clone(clone.Put());
        const bool failed = spy.StopFailing();
        EXPECT_EQ(cloned, !failed);
        EXPECT_EQ(Saved(clone), cloned ? whole : Bytes());
        return failed;
    });
    EXPECT_GT(tried, 20U);
    EXPECT_EQ(spy.GetBytesInUse(), 0);
}

// A failed allocation that the copy can do without leaves it whole.
TEST(CollectionCopy, ACopyIsWholeOrNothingWhenMemoryRunsOut)
{
    const auto source = ListOfEverything();
    const Bytes whole = Saved(source);
    const Bytes nothing = Saved(NewList());
    CAllocationSpy spy;

    const size_t tried = ForEachAllocationFailure(spy, [&](auto arm) {
        const auto target = NewList();
        EXPECT_TRUE(target->AddDWord(7));
        arm();
        const bool copied = CopyFrom(target, source);
        const bool failed = spy.StopFailing();
        EXPECT_TRUE(copied || failed);
        EXPECT_EQ(Saved(target), copied ? whole : nothing);
        return failed;
    });
    EXPECT_GT(tried, 20U);
    EXPECT_EQ(spy.GetBytesInUse(), 0);
}

} // namespace
} // namespace vaq::test
