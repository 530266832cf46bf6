-- Run for scripts that are not trusted: the functions that run programs, touch files behind the
-- script's back or load native code print a warning and do nothing. The host then gives the script
-- loaders that accept text chunks only.
local function guard(name, ...)
    local results = table.pack(...)
    return function()
        print(string.format("This Lua script called the potentially malicious function '%s'.", name))
        print("If you're sure this script is safe, you can allow it to execute with elevated permissions by enabling 'Trusted Mode' from the 'Start' dropdown.")
        return table.unpack(results, 1, results.n)
    end
end

os.execute = guard("os.execute", false, nil, nil)
io.popen = guard("io.popen", nil, nil)
os.remove = guard("os.remove", false, nil)
os.rename = guard("os.rename", false, nil)
package.loadlib = guard("package.loadlib", nil)

-- require's two searchers of native modules: a module that only a native library provides is
-- refused with the same warning; anything else gets the usual "not found" text.
local function native_searcher(root_only)
    local warn = guard("require", nil)
    return function(name)
        local lookup = name
        if root_only then
            lookup = name:match("^([^.]+)%.")
            if not lookup then
                return nil
            end
        end
        local file = package.searchpath(lookup, package.cpath)
        if file then
            warn()
            return "\n\tnative module '" .. file .. "' not loaded (not a trusted script)"
        end
        return nil
    end
end
package.searchers[3] = native_searcher(false)
package.searchers[4] = native_searcher(true)
