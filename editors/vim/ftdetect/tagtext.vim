" Tagged text: files ending in .tagtext, and text files that start with the
" style header the export writes (over the text type vim gives .txt).
autocmd BufNewFile,BufRead *.tagtext setfiletype tagtext
autocmd BufRead *.txt,*.TXT if getline(1) =~# '^@Z_STYLE70 = ' | set filetype=tagtext | endif
