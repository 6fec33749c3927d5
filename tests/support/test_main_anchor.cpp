// Keeps the support library non-empty before any simulator or fixture lands in it.
namespace pev_test {
int supportLibraryAnchor = 0;
}
