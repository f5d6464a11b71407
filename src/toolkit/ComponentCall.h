#pragma once

#include <cstdint>
#include <type_traits>

class QsciScintillaBase;

// A message to the editor component at full width, through its direct
// function. QScintilla's SendScintilla() takes and returns long, which is 32
// bits on 64-bit Windows (and 64 on Linux): a pointer or a size through it
// loses its top half there, and only there. The direct function takes and
// gives pointer-sized integers.
class ComponentCall
{
public:
    explicit ComponentCall(const QsciScintillaBase *editor);

    std::intptr_t operator()(unsigned int message, std::uintptr_t wParam = 0,
                             std::intptr_t lParam = 0) const;
    // For a message whose lParam is a pointer (a text, a document).
    template <typename T>
    std::intptr_t operator()(unsigned int message, std::uintptr_t wParam, const T *lParam) const
    {
        return (*this)(message, wParam, reinterpret_cast<std::intptr_t>(lParam));
    }

    // For a message that returns a pointer.
    template <typename T>
    T *pointer(unsigned int message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) const
    {
        return asPointer<T>((*this)(message, wParam, lParam));
    }

    // Only a pointer-sized integer becomes a pointer: a long does not compile
    // where it is narrower than a pointer.
    template <typename T, typename Integer>
    static T *asPointer(Integer value)
    {
        static_assert(std::is_same_v<Integer, std::intptr_t>,
                      "a pointer from the component comes back as std::intptr_t, never as long");
        return reinterpret_cast<T *>(value);
    }

private:
    using Direct = std::intptr_t (*)(std::intptr_t self, unsigned int message,
                                     std::uintptr_t wParam, std::intptr_t lParam);
    Direct m_direct;
    std::intptr_t m_self;
};

static_assert(sizeof(std::intptr_t) == sizeof(void *));
