// Input of the allocation-site lister's test (never compiled): utMalloc(1) in a comment.
void *utMalloc(size_t size) { return g_services.ut_malloc(size); }
QZ_API char *utStrdup(const char *text);
utSet utCreateSet(void)
void *Widget::operator new(size_t size) noexcept { return utCalloc(size, 1); }
char *copy_name(const char *s) { return utStrdup(s); }
    double *d = static_cast<double *>(utMallocWithCheck(n)); /* nyMalloc(2) */
    void *a = nyCalloc(2, 4), *b = nyMalloc(8);
/* nyCalloc(1, 1)
   utCallocWithCheck(1, 1) */
