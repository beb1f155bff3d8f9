/*
 * Declares the COM contract for reading and scrolling other programs' user interfaces; Windows
 * supplies the objects, so there is no implementation here. A client creates the automation object
 * from one of the class ids, then gets an element by window, screen point, focus or root. From an
 * element it reaches others through a condition search or a tree walker, and a cache request can
 * fetch chosen properties in the same call. Asking an element for its text or scroll pattern
 * yields the interface that reads text ranges or moves the view. As usual in COM, returned
 * interfaces must be released, BSTRs freed and VARIANTs cleared by the caller.
 */
#pragma once
// The UI Automation client interfaces the program calls, declared here because the MinGW headers carry only the
// property and control-type numbers. Every interface lists all methods of its vtable in order, so that calls land
// on the right slot; methods the program does not call take plain pointer arguments. Extend an interface only by
// filling in the types of a slot that is already here.
#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

using UiaPropertyId = int;
using UiaPatternId = int;
using UiaControlTypeId = int;

// TreeScope.
enum UiaTreeScope : int {
    // Each scope except the last is a single bit, so scopes can be combined with a bitwise or and
    // a cast back to the enum. The fixed int type keeps the argument the size the COM call
    // expects.
    UiaTreeScopeElement = 1,
    UiaTreeScopeChildren = 2,
    UiaTreeScopeDescendants = 4,
    // Parent and ancestors are not accepted by the element's Find methods; use a tree walker to go
    // upwards.
    UiaTreeScopeParent = 8,
    UiaTreeScopeAncestors = 16,
    // The sum of the first three: 1 + 2 + 4 = 7, that is the element itself, its children and all
    // deeper descendants.
    UiaTreeScopeSubtree = 7,
};

// AutomationElementMode.
enum UiaElementMode : int { UiaElementModeNone = 0, UiaElementModeFull = 1 };

// Read as a VARIANT, this property is an array of four doubles: left, top, width and height. The
// RECT accessors on the element give right and bottom instead, so the two forms are not
// interchangeable.
constexpr UiaPropertyId kUiaBoundingRectangleProperty = 30001;
// The value is a VT_I4 holding one of the control type ids below. A property condition on it must
// use the same VARIANT type.
constexpr UiaPropertyId kUiaControlTypeProperty = 30003;
// The value is a VT_BOOL, so a condition has to carry VARIANT_TRUE (-1) or VARIANT_FALSE (0), not
// the BOOL value 1.
constexpr UiaPropertyId kUiaIsOffscreenProperty = 30022;
// Control type ids are values of the control type property, not property ids; both are plain int
// aliases, so the compiler will not catch a mix-up.
constexpr UiaControlTypeId kUiaListControlType = 50008;
constexpr UiaControlTypeId kUiaTreeControlType = 50023;
constexpr UiaControlTypeId kUiaGroupControlType = 50026;
constexpr UiaControlTypeId kUiaDataGridControlType = 50028;
constexpr UiaControlTypeId kUiaDocumentControlType = 50030;
constexpr UiaControlTypeId kUiaPaneControlType = 50033;
constexpr UiaControlTypeId kUiaTableControlType = 50036;
// The literal has its top bit set and does not fit a signed 32-bit HRESULT, hence the cast. The
// result is negative (-2146233083), so FAILED() is true for it as well; test for this code before
// a general failure branch if timeouts need their own handling.
constexpr HRESULT kUiaTimeout = static_cast<HRESULT>(0x80131505);

// The automation object with the IUIAutomation2 interface (Windows 8 and later).
// {E22AD333-B25F-460C-83D0-0581107395C9}
constexpr CLSID kClsidCUIAutomation8 = {0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
// The older automation object: IUIAutomation only. {FF48DBA4-60EF-4201-AA87-54103EEF594E}
constexpr CLSID kClsidCUIAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};

// Forward declarations let the interfaces refer to each other by pointer in any order; the element
// array, for instance, names the element type before it is defined.
struct IUIAutomationElement;
struct IUIAutomationElementArray;
struct IUIAutomationCacheRequest;
struct IUIAutomationTreeWalker;
struct IUIAutomationTextRange;

// Conditions add no methods to IUnknown. They are opaque tokens made by the automation object and
// handed back to searches, walkers and cache filters; the separate type keeps other COM pointers
// out of those parameters.
struct IUIAutomationCondition : public IUnknown {};

// Describes what to fetch along with an element. Reading live properties one by one can cost a
// cross-process call each, whereas a BuildCache method given this request brings them over
// together. Fill in the request before passing it; elements already returned do not change when it
// is edited later.
struct IUIAutomationCacheRequest : public IUnknown {
    // A property has to be added here before the matching get_Cached accessor can succeed on the
    // returned element.
    virtual HRESULT STDMETHODCALLTYPE AddProperty(UiaPropertyId propertyId) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddPattern(UiaPatternId patternId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationCacheRequest** clone) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TreeScope(UiaTreeScope* scope) = 0;
    // Selects which relatives are cached along with the element. The default is the element alone,
    // so GetCachedChildren needs a scope that includes children, for example 1 | 2 = 3.
    virtual HRESULT STDMETHODCALLTYPE put_TreeScope(UiaTreeScope scope) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TreeFilter(IUIAutomationCondition** filter) = 0;
    // Limits which relatives within the scope are cached; elements that fail the condition are
    // left out of the cached tree.
    virtual HRESULT STDMETHODCALLTYPE put_TreeFilter(IUIAutomationCondition* filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AutomationElementMode(UiaElementMode* mode) = 0;
    // With UiaElementModeNone the returned elements carry cached data only: get_Current accessors
    // and pattern calls that need the live element fail. Full mode keeps that link.
    virtual HRESULT STDMETHODCALLTYPE put_AutomationElementMode(UiaElementMode mode) = 0;
};

// A fixed snapshot of search results. Valid indexes run from 0 to length - 1, and a search without
// matches gives length 0.
struct IUIAutomationElementArray : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
    // Each element fetched is a reference of its own, to be released separately from the array.
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** element) = 0;
};

// One node of the automation tree. The slots run from searches through property and pattern access
// to paired accessors: 32 get_Current methods, then the same 32 as get_Cached in the same order.
// With IUnknown in slots 0 to 2, get_CurrentName is slot 23 and get_CachedName is slot 23 + 32 =
// 55, so a method missing from either block would shift everything after it.
struct IUIAutomationElement : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    // The id is an array of ints that the caller destroys. Treat it as opaque and compare two of
    // them with CompareRuntimeIds.
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtimeId) = 0;
    // No match is not an error: the call succeeds and found is null, so check the pointer as well
    // as the HRESULT.
    virtual HRESULT STDMETHODCALLTYPE FindFirst(UiaTreeScope scope, IUIAutomationCondition* condition,
                                                IUIAutomationElement** found) = 0;
    // Unlike FindFirst this has to visit the whole scope, so descendants of a large window or of
    // the root can take long. Narrow the scope or condition where possible.
    virtual HRESULT STDMETHODCALLTYPE FindAll(UiaTreeScope scope, IUIAutomationCondition* condition,
                                              IUIAutomationElementArray** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(UiaTreeScope scope, IUIAutomationCondition* condition,
                                                          IUIAutomationCacheRequest* request,
                                                          IUIAutomationElement** found) = 0;
    // Search and property fetch in one call: the elements in the array already hold what the
    // request names, so looping over them with get_Cached accessors needs no further round trips.
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(UiaTreeScope scope, IUIAutomationCondition* condition,
                                                        IUIAutomationCacheRequest* request,
                                                        IUIAutomationElementArray** found) = 0;
    // Returns a new element with fresh cached values; the element it is called on keeps its old
    // cache.
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUIAutomationCacheRequest* request,
                                                        IUIAutomationElement** updated) = 0;
    // For a property the element does not support, this returns the default value of that
    // property, which looks the same as a real answer.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(UiaPropertyId propertyId, VARIANT* value) = 0;
    // Passing TRUE for ignoreDefault suppresses that default: an unsupported property then yields
    // the reserved marker that CheckNotSupported recognises.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(UiaPropertyId propertyId, BOOL ignoreDefault,
                                                                VARIANT* value) = 0;
    // Reads only what a cache request stored and fails for a property that was not requested.
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(UiaPropertyId propertyId, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(UiaPropertyId propertyId, BOOL ignoreDefault,
                                                               VARIANT* value) = 0;
    // The riid must belong to the same pattern as patternId, such as kUiaTextPatternId with the
    // IID of IUIAutomationTextPattern, because the result is an untyped void pointer.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(UiaPatternId patternId, REFIID riid, void** pattern) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(UiaPatternId patternId, REFIID riid, void** pattern) = 0;
    // An unsupported pattern can come back as success with a null pointer, so test the pointer.
    // The result is a plain IUnknown; query it for the pattern interface before calling pattern
    // methods.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(UiaPatternId patternId, IUnknown** pattern) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPattern(UiaPatternId patternId, IUnknown** pattern) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedParent(IUIAutomationElement** parent) = 0;
    // Gives the children stored by the cache request, not the present ones; the pointer can be
    // null when there are none.
    virtual HRESULT STDMETHODCALLTYPE GetCachedChildren(IUIAutomationElementArray** children) = 0;
    // The live accessors start here. Each asks the provider of the element, so a call can fail
    // once the window is gone, and two successive reads may see different states.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(UiaControlTypeId* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentLocalizedControlType(BSTR* value) = 0;
    // String accessors hand over a BSTR that the caller frees with SysFreeString; a null BSTR
    // counts as an empty string.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAcceleratorKey(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAccessKey(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHasKeyboardFocus(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsKeyboardFocusable(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHelpText(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentCulture(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsControlElement(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsContentElement(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* value) = 0;
    // The handle is typed as a void pointer and needs a cast to HWND. It is null for elements
    // without a window of their own, which is common for controls drawn inside a larger window.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(void** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentItemType(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsOffscreen(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentOrientation(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentFrameworkId(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsRequiredForForm(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentItemStatus(BSTR* value) = 0;
    // Screen coordinates with exclusive right and bottom edges: left 100 and right 300 mean a
    // width of 200. An element that is not shown can report an empty rectangle.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentLabeledBy(IUIAutomationElement** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAriaRole(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAriaProperties(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsDataValidForForm(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentControllerFor(IUIAutomationElementArray** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentDescribedBy(IUIAutomationElementArray** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentFlowsTo(IUIAutomationElementArray** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProviderDescription(BSTR* value) = 0;
    // From here on the accessors mirror the live block above but read the snapshot taken when the
    // element was fetched, so their values can be out of date.
    virtual HRESULT STDMETHODCALLTYPE get_CachedProcessId(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedControlType(UiaControlTypeId* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedLocalizedControlType(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedName(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedAcceleratorKey(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedAccessKey(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedHasKeyboardFocus(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsKeyboardFocusable(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedAutomationId(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedClassName(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedHelpText(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedCulture(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsControlElement(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsContentElement(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsPassword(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedNativeWindowHandle(void** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedItemType(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsOffscreen(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedOrientation(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedFrameworkId(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsRequiredForForm(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedItemStatus(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedBoundingRectangle(RECT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedLabeledBy(IUIAutomationElement** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedAriaRole(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedAriaProperties(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsDataValidForForm(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedControllerFor(IUIAutomationElementArray** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedDescribedBy(IUIAutomationElementArray** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedFlowsTo(IUIAutomationElementArray** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedProviderDescription(BSTR* value) = 0;
    // Check gotClickable as well as the HRESULT: a successful call may still report FALSE, and
    // then the point must not be used.
    virtual HRESULT STDMETHODCALLTYPE GetClickablePoint(POINT* clickable, BOOL* gotClickable) = 0;
};

// Steps through the tree one element at a time, seeing only elements that satisfy its condition.
// It is the way to go upwards, which the Find methods do not offer. The steps return new
// references, so a loop has to release the previous element after fetching the next.
struct IUIAutomationTreeWalker : public IUnknown {
    // At the root there is no parent and the result is null, which ends an upward loop.
    virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element,
                                                       IUIAutomationElement** parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* element,
                                                           IUIAutomationElement** first) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement* element,
                                                          IUIAutomationElement** last) = 0;
    // A null result marks the last sibling. Fetch the next element before releasing the current
    // one, since the call starts from it.
    virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* element,
                                                            IUIAutomationElement** next) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IUIAutomationElement* element,
                                                                IUIAutomationElement** previous) = 0;
    // Returns the element itself if it meets the walker's condition, otherwise the nearest
    // ancestor that does. This helps when a hit test lands on a node the walker's view leaves out.
    virtual HRESULT STDMETHODCALLTYPE NormalizeElement(IUIAutomationElement* element,
                                                       IUIAutomationElement** normalized) = 0;
    // The BuildCache variants take the same step but return the neighbour with its requested
    // properties already cached, saving further calls during a long walk.
    virtual HRESULT STDMETHODCALLTYPE GetParentElementBuildCache(IUIAutomationElement* element,
                                                                 IUIAutomationCacheRequest* request,
                                                                 IUIAutomationElement** parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstChildElementBuildCache(IUIAutomationElement* element,
                                                                     IUIAutomationCacheRequest* request,
                                                                     IUIAutomationElement** first) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastChildElementBuildCache(IUIAutomationElement* element,
                                                                    IUIAutomationCacheRequest* request,
                                                                    IUIAutomationElement** last) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElementBuildCache(IUIAutomationElement* element,
                                                                      IUIAutomationCacheRequest* request,
                                                                      IUIAutomationElement** next) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPreviousSiblingElementBuildCache(IUIAutomationElement* element,
                                                                          IUIAutomationCacheRequest* request,
                                                                          IUIAutomationElement** previous) = 0;
    virtual HRESULT STDMETHODCALLTYPE NormalizeElementBuildCache(IUIAutomationElement* element,
                                                                 IUIAutomationCacheRequest* request,
                                                                 IUIAutomationElement** normalized) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Condition(IUIAutomationCondition** condition) = 0;
};

// The entry point and factory for the other objects. Its own methods fill slots 3 to 57 after the
// three of IUnknown, and IUIAutomation2 continues at slot 58, so a method added or dropped here
// would also misplace all of the derived interface.
struct IUIAutomation : public IUnknown {
    // Two different pointers can stand for the same UI element, so identity has to be tested
    // through this call and not by comparing addresses.
    virtual HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement* a, IUIAutomationElement* b,
                                                      BOOL* same) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY* a, SAFEARRAY* b, BOOL* same) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** root) = 0;
    // Asks the provider of that window, which may live in another process; the call can therefore
    // block or fail when the window is hung or already destroyed.
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, IUIAutomationElement** element) = 0;
    // The point is in screen coordinates, not relative to a window.
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT point, IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUIAutomationCacheRequest* request,
                                                               IUIAutomationElement** root) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND window, IUIAutomationCacheRequest* request,
                                                                  IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT point, IUIAutomationCacheRequest* request,
                                                                 IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUIAutomationCacheRequest* request,
                                                                  IUIAutomationElement** element) = 0;
    // The condition becomes the walker's view of the tree. The three ready-made walkers below
    // cover the standard views.
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(IUIAutomationCondition* condition,
                                                       IUIAutomationTreeWalker** walker) = 0;
    // The control view leaves out purely structural nodes, the content view is narrower still, and
    // the raw view holds everything. The same tree can thus give different parents and siblings
    // depending on the walker.
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUIAutomationTreeWalker** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUIAutomationTreeWalker** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(IUIAutomationCondition** condition) = 0;
    // The new request starts with element scope and full mode; properties and patterns are added
    // to it before use.
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUIAutomationCacheRequest** request) = 0;
    // Matches every element. Searches need a condition, so this is what to pass when all elements
    // in the scope are wanted.
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(IUIAutomationCondition** condition) = 0;
    // The VARIANT is passed by value and its type has to fit the property: VT_I4 with 50030 for
    // kUiaControlTypeProperty finds documents. The caller still owns the VARIANT and clears it if
    // it holds a BSTR.
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(UiaPropertyId propertyId, VARIANT value,
                                                              IUIAutomationCondition** condition) = 0;
    // With flags 0 this behaves like CreatePropertyCondition; flag 1 ignores case when the value
    // is a string.
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyConditionEx(UiaPropertyId propertyId, VARIANT value, int flags,
                                                                IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAndCondition(IUIAutomationCondition* a, IUIAutomationCondition* b,
                                                         IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAndConditionFromArray(SAFEARRAY* conditions,
                                                                  IUIAutomationCondition** condition) = 0;
    // The count must equal the number of pointers in the array, since nothing else tells the
    // callee where it ends.
    virtual HRESULT STDMETHODCALLTYPE CreateAndConditionFromNativeArray(IUIAutomationCondition** conditions,
                                                                        int count,
                                                                        IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateOrCondition(IUIAutomationCondition* a, IUIAutomationCondition* b,
                                                        IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateOrConditionFromArray(SAFEARRAY* conditions,
                                                                 IUIAutomationCondition** condition) = 0;
    // Saves nesting pairs. Three control type conditions with the values 50008, 50023 and 50028
    // and a count of 3 match any list, tree or data grid.
    virtual HRESULT STDMETHODCALLTYPE CreateOrConditionFromNativeArray(IUIAutomationCondition** conditions, int count,
                                                                       IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateNotCondition(IUIAutomationCondition* inner,
                                                         IUIAutomationCondition** condition) = 0;
    // The handler parameters are typed as IUnknown, so the compiler cannot check them. The object
    // must implement the handler interface of that event, and the pointer passed must be to that
    // interface. Callbacks can arrive on another thread, so state shared with them needs
    // protection.
    virtual HRESULT STDMETHODCALLTYPE AddAutomationEventHandler(int eventId, IUIAutomationElement* element,
                                                                UiaTreeScope scope,
                                                                IUIAutomationCacheRequest* request,
                                                                IUnknown* handler) = 0;
    // Removal must name the same event, element and handler as the registration, so keep those
    // references until then.
    virtual HRESULT STDMETHODCALLTYPE RemoveAutomationEventHandler(int eventId, IUIAutomationElement* element,
                                                                   IUnknown* handler) = 0;
    // The native array variant takes a pointer and a count where the next method takes a
    // SAFEARRAY; the argument order differs too.
    virtual HRESULT STDMETHODCALLTYPE AddPropertyChangedEventHandlerNativeArray(
        IUIAutomationElement* element, UiaTreeScope scope, IUIAutomationCacheRequest* request, IUnknown* handler,
        UiaPropertyId* properties, int count) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddPropertyChangedEventHandler(IUIAutomationElement* element,
                                                                     UiaTreeScope scope,
                                                                     IUIAutomationCacheRequest* request,
                                                                     IUnknown* handler, SAFEARRAY* properties) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemovePropertyChangedEventHandler(IUIAutomationElement* element,
                                                                        IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStructureChangedEventHandler(IUIAutomationElement* element,
                                                                      UiaTreeScope scope,
                                                                      IUIAutomationCacheRequest* request,
                                                                      IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStructureChangedEventHandler(IUIAutomationElement* element,
                                                                         IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddFocusChangedEventHandler(IUIAutomationCacheRequest* request,
                                                                  IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFocusChangedEventHandler(IUnknown* handler) = 0;
    // Drops every handler registered through the automation object, which suits shutdown better
    // than tracking each registration.
    virtual HRESULT STDMETHODCALLTYPE RemoveAllEventHandlers() = 0;
    virtual HRESULT STDMETHODCALLTYPE IntNativeArrayToSafeArray(int* array, int count, SAFEARRAY** safeArray) = 0;
    // The native array is allocated for the caller, who frees it with CoTaskMemFree; the SAFEARRAY
    // stays with its owner.
    virtual HRESULT STDMETHODCALLTYPE IntSafeArrayToNativeArray(SAFEARRAY* safeArray, int** array, int* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE RectToVariant(RECT rect, VARIANT* variant) = 0;
    virtual HRESULT STDMETHODCALLTYPE VariantToRect(VARIANT variant, RECT* rect) = 0;
    virtual HRESULT STDMETHODCALLTYPE SafeArrayToRectNativeArray(SAFEARRAY* rects, RECT** array, int* count) = 0;
    // The proxy methods use IUnknown in place of their specific interfaces, which are not declared
    // here. The pointer size is the same, so the slots stay correct.
    virtual HRESULT STDMETHODCALLTYPE CreateProxyFactoryEntry(IUnknown* factory, IUnknown** entry) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProxyFactoryMapping(IUnknown** mapping) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyProgrammaticName(UiaPropertyId propertyId, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPatternProgrammaticName(UiaPatternId patternId, BSTR* name) = 0;
    // Fills two parallel arrays, ids and names, and the caller destroys both.
    virtual HRESULT STDMETHODCALLTYPE PollForPotentialSupportedPatterns(IUIAutomationElement* element,
                                                                        SAFEARRAY** ids, SAFEARRAY** names) = 0;
    virtual HRESULT STDMETHODCALLTYPE PollForPotentialSupportedProperties(IUIAutomationElement* element,
                                                                          SAFEARRAY** ids, SAFEARRAY** names) = 0;
    // Tells the marker for an unsupported property apart from a real value, which matters after a
    // read with ignoreDefault set to TRUE.
    virtual HRESULT STDMETHODCALLTYPE CheckNotSupported(VARIANT value, BOOL* notSupported) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReservedNotSupportedValue(IUnknown** value) = 0;
    // A text range returns this marker from GetAttributeValue when the attribute varies within the
    // range, such as text that is partly bold.
    virtual HRESULT STDMETHODCALLTYPE get_ReservedMixedAttributeValue(IUnknown** value) = 0;
    // The accessible argument is really an IAccessible pointer. A childId of 0 means the object
    // itself; other values name a simple child of it.
    virtual HRESULT STDMETHODCALLTYPE ElementFromIAccessible(IUnknown* accessible, int childId,
                                                             IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromIAccessibleBuildCache(IUnknown* accessible, int childId,
                                                                       IUIAutomationCacheRequest* request,
                                                                       IUIAutomationElement** element) = 0;
};

// Adds focus and timeout settings in slots 58 to 63. Because it derives from IUIAutomation, one
// pointer serves both sets of methods. The older class id does not offer it, so code falling back
// to that object has to work without these settings.
struct IUIAutomation2 : public IUIAutomation {
    // Controls whether pattern calls may move the keyboard focus to the element; switching it off
    // keeps a background client from taking focus away from the user.
    virtual HRESULT STDMETHODCALLTYPE get_AutoSetFocus(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AutoSetFocus(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(DWORD* milliseconds) = 0;
    // Limits the wait, in milliseconds, for a provider to answer a request for an element. A hung
    // target then costs at most about this long per request.
    virtual HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TransactionTimeout(DWORD* milliseconds) = 0;
    // Limits the wait for information about an element already obtained, so both timeouts matter
    // to a client that must stay responsive. An expired wait can surface as kUiaTimeout.
    virtual HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD milliseconds) = 0;
};

// A span of text between two movable endpoints. Several methods change the range in place, so
// clone it first if the original span is still needed. The int parameters stand for platform
// enumerations: an endpoint is 0 for the start and 1 for the end; units run from 0 for a character
// through 2 for a word and 3 for a line to 6 for the whole document.
struct IUIAutomationTextRange : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationTextRange** clone) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare(IUIAutomationTextRange* range, BOOL* same) = 0;
    // The result is negative, zero or positive as this endpoint lies before, at or after the
    // target. Comparing endpoint 0 with endpoint 1 of the same range gives 0 when the range is
    // empty.
    virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, IUIAutomationTextRange* range, int targetEndpoint,
                                                       int* result) = 0;
    // Changes the range itself. An empty range inside a word becomes that whole word with unit 2;
    // a provider lacking a unit uses the next larger one it supports.
    virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAttribute(int attribute, VARIANT value, BOOL backward,
                                                    IUIAutomationTextRange** found) = 0;
    // Searches only within this range and returns a new one; found is null when the text does not
    // occur. Setting backward returns the last match instead of the first.
    virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignoreCase,
                                               IUIAutomationTextRange** found) = 0;
    // The VARIANT's type depends on the attribute, and it may hold the reserved mixed or
    // not-supported marker, so check the type before reading a value.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* value) = 0;
    // An array of doubles with four per visible line: left, top, width, height. Twelve doubles
    // therefore describe three rectangles. Text scrolled out of view contributes none, so the
    // array can be empty.
    virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rectangles) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IUIAutomationElement** element) = 0;
    // maxLength -1: the whole text of the range.
    virtual HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* text) = 0;
    // Shifts the whole range; a negative count goes backwards. Compare moved with count: at the
    // edge of the document it is smaller in size, and a loop that ignores this may not end.
    virtual HRESULT STDMETHODCALLTYPE Move(int unit, int count, int* moved) = 0;
    // Moves one end only, which grows or shrinks the range. If it passes the other end, that end
    // is carried along and the range becomes empty.
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(int endpoint, int unit, int count, int* moved) = 0;
    // Sets one end to an endpoint of another range. Setting this start (0) to the other's end (1)
    // lets the range begin where the other stops. Both ranges must come from the same text
    // provider.
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int endpoint, IUIAutomationTextRange* range,
                                                          int targetEndpoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    // Works only where the control supports several selections at once; Select replaces the
    // current selection instead.
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    // TRUE aligns the text with the top of the view, FALSE with the bottom.
    virtual HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL alignToTop) = 0;
    // Returns embedded objects such as links or images inside the range, not pieces of its text.
    virtual HRESULT STDMETHODCALLTYPE GetChildren(IUIAutomationElementArray** children) = 0;
};

// Holds separate ranges, as with a multiple selection or visible text split into parts. Indexes
// run from 0 to length - 1, and the array can be empty.
struct IUIAutomationTextRangeArray : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** range) = 0;
};

// The text pattern (pattern id 10014).
constexpr UiaPatternId kUiaTextPatternId = 10014;
// Entry to the text of an element: its methods hand out ranges, and the ranges do the reading and
// moving. Controls without this pattern need another route, such as the name property.
struct IUIAutomationTextPattern : public IUnknown {
    // Gives an empty range at the position nearest the screen point; expand it to a word or line
    // before asking for text.
    virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT point, IUIAutomationTextRange** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IUIAutomationElement* child, IUIAutomationTextRange** range) = 0;
    // With no text selected the array may hold one empty range at the caret, so a length of 1 does
    // not prove that there is selected text.
    virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(IUIAutomationTextRangeArray** ranges) = 0;
    // Spans the entire document, so GetText with -1 on it can return a very large string; give a
    // limit when only a part is needed.
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) = 0;
    // The result is 0 when text cannot be selected, 1 for a single selection and 2 for several.
    virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* selection) = 0;
};

// The scroll pattern (pattern id 10004). Percents run 0..100; -1 leaves a direction where it is.
constexpr UiaPatternId kUiaScrollPatternId = 10004;
// Meant for the axis that should stay put in SetScrollPercent. Read back as a current percent, the
// same -1 means that the axis cannot scroll, so exclude it before calculating a position.
constexpr double kUiaScrollPatternNoScroll = -1;
// ScrollAmount.
enum UiaScrollAmount : int {
    // Decrements go up or left and increments down or right; large is about a page and small about
    // a line. The numbers are not ordered by distance: the small increment (4) follows the large
    // one (3).
    UiaScrollLargeDecrement = 0,
    UiaScrollSmallDecrement = 1,
    UiaScrollNoAmount = 2,
    UiaScrollLargeIncrement = 3,
    UiaScrollSmallIncrement = 4,
};
// Moves and reads the view of a scrollable element. Check the scrollable flag of an axis first,
// since scrolling an axis that cannot move fails.
struct IUIAutomationScrollPattern : public IUnknown {
    // Both axes are given in one call, so pass UiaScrollNoAmount for the one that should stay.
    // UiaScrollNoAmount with UiaScrollLargeIncrement moves down one page.
    virtual HRESULT STDMETHODCALLTYPE Scroll(UiaScrollAmount horizontal, UiaScrollAmount vertical) = 0;
    // Horizontal comes first: (-1, 100) goes to the bottom and keeps the column. The percent is a
    // share of the scrollable distance, not of the content, so 100 shows the last page.
    virtual HRESULT STDMETHODCALLTYPE SetScrollPercent(double horizontalPercent, double verticalPercent) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHorizontalScrollPercent(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentVerticalScrollPercent(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHorizontalViewSize(double* value) = 0;
    // The visible share of the content in percent: 25 means that a quarter fits in the view, while
    // 100 means that everything does.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentVerticalViewSize(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHorizontallyScrollable(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentVerticallyScrollable(BOOL* value) = 0;
    // The cached counterparts need their scroll properties in the cache request and do not follow
    // later scrolling, so use the live accessors after a Scroll call.
    virtual HRESULT STDMETHODCALLTYPE get_CachedHorizontalScrollPercent(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedVerticalScrollPercent(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedHorizontalViewSize(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedVerticalViewSize(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedHorizontallyScrollable(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedVerticallyScrollable(BOOL* value) = 0;
};

// Binds each interface to its IID so that __uuidof works on it under MinGW. These lines must stay
// at global scope, after the type declarations and ahead of any use of __uuidof on the types. A
// wrong digit still compiles, but QueryInterface and the pattern calls would then fail to find the
// interface.
__CRT_UUID_DECL(IUIAutomationCondition, 0x352ffba8, 0x0973, 0x437c, 0xa6, 0x1f, 0xf6, 0x4c, 0xaf, 0xd8, 0x1d, 0xf9)
__CRT_UUID_DECL(IUIAutomationCacheRequest, 0xb32a92b5, 0xbc25, 0x4078, 0x9c, 0x08, 0xd7, 0xee, 0x95, 0xc4, 0x8e,
                0x03)
__CRT_UUID_DECL(IUIAutomationElementArray, 0x14314595, 0xb4bc, 0x4055, 0x95, 0xf2, 0x58, 0xf2, 0xe4, 0x2c, 0x98,
                0x55)
__CRT_UUID_DECL(IUIAutomationElement, 0xd22108aa, 0x8ac5, 0x49a5, 0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e)
__CRT_UUID_DECL(IUIAutomationTreeWalker, 0x4042c624, 0x389c, 0x4afc, 0xa6, 0x30, 0x9d, 0xf8, 0x54, 0xa5, 0x41, 0xfc)
__CRT_UUID_DECL(IUIAutomation, 0x30cbe57d, 0xd9d0, 0x452a, 0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee)
__CRT_UUID_DECL(IUIAutomation2, 0x34723aff, 0x0c9d, 0x49d0, 0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a)
__CRT_UUID_DECL(IUIAutomationTextRange, 0xa543cc6a, 0xf4ae, 0x494b, 0x82, 0x39, 0xc8, 0x14, 0x48, 0x11, 0x87, 0xa8)
__CRT_UUID_DECL(IUIAutomationTextRangeArray, 0xce4ae76a, 0xe717, 0x4c98, 0x81, 0xea, 0x47, 0x37, 0x1d, 0x02, 0x8e,
                0xb6)
__CRT_UUID_DECL(IUIAutomationTextPattern, 0x32eba289, 0x3583, 0x42c9, 0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a)
__CRT_UUID_DECL(IUIAutomationScrollPattern, 0x88f4d42a, 0xe881, 0x459d, 0xa7, 0x7c, 0x73, 0xbb, 0xbb, 0x7e, 0x02,
                0xdc)
