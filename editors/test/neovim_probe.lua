-- Run by neovim_test.py inside neovim, headless: attaches `tagtext lsp` to the
-- open buffer, waits for its diagnostics, asks for a hover on the first <B>
-- of line 7 and writes what it got as JSON.
local tagtext, out = arg_tagtext, arg_out
local answer = {}
local client_id = vim.lsp.start_client({name = "tagtext", cmd = {tagtext, "lsp"}})
vim.lsp.buf_attach_client(0, client_id)
local ok = vim.wait(10000, function() return #vim.diagnostic.get(0) > 0 end, 50)
for _, d in ipairs(vim.diagnostic.get(0)) do
  table.insert(answer, {kind = "diagnostic", line = d.lnum, col = d.col, code = d.code, message = d.message})
end
local line = 6
local text = vim.api.nvim_buf_get_lines(0, line, line + 1, false)[1]
local col = string.find(text, "<B>", 1, true)
local result = vim.lsp.buf_request_sync(0, "textDocument/hover", {
  textDocument = vim.lsp.util.make_text_document_params(), position = {line = line, character = col}}, 5000)
for _, r in pairs(result or {}) do
  if r.result then table.insert(answer, {kind = "hover", value = r.result.contents.value}) end
end
vim.fn.writefile({vim.fn.json_encode(answer)}, out)
vim.lsp.stop_client(client_id)
vim.cmd("qall!")
