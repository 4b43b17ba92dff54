SELECT /* a /* nested */ comment */ Id -- tail
FROM T;