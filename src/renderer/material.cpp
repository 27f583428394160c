/*
 * Reads material text files into a definition, a render object and a list of effects, and loads
 * the textures they name when the device is created. GetMaterial is the way in: it returns a
 * material the manager already holds, or constructs one, which parses the file, and registers it
 * with MaterialDeviceHandler. The handler later turns the stored paths into samplers and releases
 * them again. MaterialEffectParameter lets an effect refer to another material, so reading one
 * file can lead back into GetMaterial for the next.
 */
#include "renderer/material.h"

#include "file/file_exceptions.h"
#include "file/file_system.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "renderer/effect_editor.h"
#include "renderer/texture_resource.h"
#include "resource/exception.h"
#include "utility/stream_readers.h"
#include "utility/string_conversion.h"

#include <istream>
#include <ostream>
#include <stdexcept>

namespace Materials
{
    // A name's position is the number ReadMaterial stores as the render object's variant, so the
    // order must agree with the renderer's pass constants: "AlphaBlend" gives 5. Names are matched
    // exactly as spelled here, which makes the spelling part of the file format.
    const std::array<const wchar_t*, 10> MaterialBlendModeNames = {
        L"ShadowOnlyAlphaTest", L"Opaque",        L"AlphaTestWithShadow", L"AlphaTest", L"PremultipliedAlphaBlend",
        L"AlphaBlend",          L"MultiplicitiveBlend", L"Additive",      L"Subtractive", L"Shimmer"};

    // Positions equal Direct3D's address mode numbers, from 1 for Wrap to 5 for MirrorOnce, so an
    // index can be used as the mode itself.
    const std::array<const wchar_t*, 6> AddressModeNames = {L"invalid", L"Wrap", L"Mirror", L"Clamp", L"Border", L"MirrorOnce"};

    namespace
    {
        using Renderer::RenderObject;

        // Errors leave as the resource system's exception carrying the material's path, the kind
        // that ReadMaterial passes on unchanged when it comes from a nested material.
        [[noreturn]] void Fail(const std::wstring& path, const std::wstring& message)
        {
            ::Resource::Exception error(path);
            error << message;
            throw error;
        }

        bool StartsWith(const std::wstring& text, std::wstring_view prefix)
        {
            return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
        }

        // A version 2 list lost the leading "Art/" of each entry: the first four characters, then
        // every "Art/" that follows a ';'.
        std::wstring RewriteVersion2SourceTextures(const std::wstring& text)
        {
            // "Art/a.dds;Art/b.dds" becomes "a.dds;b.dds". The first four characters are dropped
            // unseen, and a text of four or fewer gives an empty list.
            std::wstring rest = text.size() > 4 ? text.substr(4) : std::wstring();
            std::wstring out;
            out.reserve(rest.size());
            for (std::size_t i = 0; i < rest.size(); ++i)
            {
                out += rest[i];
                // After a final ';' the comparison starts at the end of the text, which is allowed
                // and simply does not match. On a match, i moves to the last skipped character and
                // the loop's own step passes it.
                if (rest[i] == L';' && rest.compare(i + 1, 4, L"Art/") == 0)
                    i += 4;
            }
            return out;
        }

        void ReadTexturePath(std::wistream& stream, const std::wstring& materialPath, std::vector<std::wstring>& into)
        {
            std::wstring path;
            Utility::ReadQuotedString(stream, path);
            // A failed read leaves no usable path, so the empty test covers it too. Checking here
            // makes a missing texture fail while the material is read, not later when the device
            // is created.
            if (path.empty() || !File::Exists(path, File::CurrentPack))
                Fail(materialPath, L"Error: File does not exist: " + path);
            // Paths are appended, so repeating a token adds further textures in file order.
            into.push_back(std::move(path));
        }

        ::Resource::DeviceResourceManager& ManagerOf(Material& material)
        {
            // Textures go to the manager that owns the material; the global one serves only when
            // the owner is of another kind.
            if (auto* manager = dynamic_cast<::Resource::DeviceResourceManager*>(material.Owner()))
                return *manager;
            return ::Resource::GetDeviceResourceManager();
        }

        Renderer::TextureSamplerObject MakeSampler(const MaterialDefinition& d, std::uint8_t srgb)
        {
            // The caller picks srgb by content: 1 for colour textures, which are decoded when
            // sampled, and 0 for normal and specular maps, whose numbers must arrive unchanged.
            Renderer::TextureSamplerObject sampler;
            sampler.sampler.srgb = srgb;
            sampler.sampler.filter = d.filter;
            sampler.sampler.addressU = d.addressU;
            sampler.sampler.addressV = d.addressV;
            return sampler;
        }
    }

    void ReadMaterial(std::wistream& stream, const std::wstring& path, MaterialDefinition& d, RenderObject& object,
                      std::vector<std::unique_ptr<Renderer::DrawCallEffectList>>& effects)
    {
        // Version has to come first, because the reading of SourceTextures depends on it. After it
        // the tokens may stand in any order: a repeated single value replaces the earlier one,
        // while textures and effects add up. An error throws at once and leaves the outputs partly
        // filled, so a caller must discard them.
        if (!Utility::ReadExpectedToken(stream, L"Version"))
            Fail(path, L"Expected version");
        std::uint32_t version = 0;
        Utility::ReadUnsigned(stream, version);
        if (version != 2 && version != 3)
            Fail(path, L"Expected version 2 or 3 but got " + std::to_wstring(version));

        for (;;)
        {
            std::wstring token;
            if (!Utility::ReadToken(stream, token))
                break;
            // A short form of "BlendMode AlphaBlend". Both write the same field, so the later one
            // in the file wins.
            if (token == L"AlphaBlend")
                object.variant = Renderer::kAlphaBlend;
            else if (token == L"BlendMode")
            {
                std::wstring word;
                Utility::ReadToken(stream, word);
                const auto found = std::find_if(MaterialBlendModeNames.begin(), MaterialBlendModeNames.end(),
                                                [&](const wchar_t* name) { return word == name; });
                // A missing word ends here too, since an empty string matches no name.
                if (found == MaterialBlendModeNames.end())
                    Fail(path, L"Error: Invalid blend mode");
                object.variant = std::int32_t(found - MaterialBlendModeNames.begin());
            }
            else if (token == L"ShaderType")
            {
                std::wstring text;
                if (!Utility::ReadQuotedString(stream, text))
                    Fail(path, L"Error: Couldn't extract shader type");
                d.shaderType = std::move(text);
            }
            else if (token == L"Tiled")
                object.tiled.value = true;
            else if (token == L"ColourTexture")
                ReadTexturePath(stream, path, d.colourTexturePaths);
            else if (token == L"NormalTexture")
                ReadTexturePath(stream, path, d.normalTexturePaths);
            else if (token == L"SpecularTexture")
                ReadTexturePath(stream, path, d.specularTexturePaths);
            else if (token == L"NormalSpecularTexture")
                ReadTexturePath(stream, path, d.normalSpecularTexturePaths);
            else if (token == L"SpecularExponent")
            {
                float value = 0.0f;
                if (!Utility::ReadFloat(stream, value))
                    Fail(path, L"Error: Unable to read SpecularExponent");
                object.specularExponent.value = value;
            }
            else if (token == L"FormatOverride")
            {
                std::int32_t value = 0;
                if (!Utility::ReadSigned(stream, value))
                    Fail(path, L"Error: Unable to read FormatOverride");
                d.formatOverride = value;
            }
            else if (token == L"MinimapColour")
            {
                std::uint32_t colour = 0;
                float value = 0.0f;
                // Both numbers are read into locals first, so a line with only one of them changes
                // nothing in the definition.
                if (!Utility::ReadUnsigned(stream, colour) || !Utility::ReadFloat(stream, value))
                    Fail(path, L"Error: Unable to read MinimapColour line");
                d.minimapColour = colour;
                d.minimapValue = value;
            }
            else if (token == L"SourceTextures")
            {
                std::wstring text;
                Utility::ReadQuotedString(stream, text);
                // Only version 2 texts are rewritten; a version 3 list is kept as it stands.
                d.sourceTextures = version == 2 && !text.empty() ? RewriteVersion2SourceTextures(text) : text;
            }
            else if (token == L"Effect")
            {
                std::string name, parameters;
                Utility::ReadQuotedNarrowString(stream, name);
                Utility::ReadQuotedNarrowString(stream, parameters);
                std::unique_ptr<Renderer::DrawCallEffectList> effect = Renderer::CreateEffect(Renderer::GetEffectRegistry(), name);
                if (!effect)
                    Fail(path, L"Error: " + Utility::ToWideStringReplacingInvalid(name) + L" effect does not exist.");
                try
                {
                    // A parameter may itself be a material name, in which case this call loads
                    // that material before returning and runs this function again for its file.
                    Renderer::ReadEffectParameters(*effect, parameters);
                }
                catch (const ::Resource::Exception&)
                {
                    // Such an exception already carries a path, perhaps that of a nested material,
                    // and wrapping it would hide which file failed.
                    throw;
                }
                catch (const std::exception& error)
                {
                    // The material names the file; the parameter kind gave the reason.
                    ::Resource::Exception wrapped(path);
                    wrapped << error.what();
                    throw wrapped;
                }
                // Added only once its parameters were read, so the list never holds a half-read
                // effect.
                effects.push_back(std::move(effect));
            }
            else if (StartsWith(token, L"Address"))
            {
                std::wstring word;
                Utility::ReadToken(stream, word);
                // Index 0 names no mode a device accepts: a file may not ask for it.
                const auto found = std::find_if(AddressModeNames.begin() + 1, AddressModeNames.end(),
                                                [&](const wchar_t* name) { return word == name; });
                if (found == AddressModeNames.end())
                    Fail(path, L"Error: Unrecognised address mode: " + word);
                // Counted from the start of the table although the search skipped its first entry,
                // so "AddressU Clamp" stores 3.
                const std::int32_t mode = std::int32_t(found - AddressModeNames.begin());
                // The token's last letter chooses the axis, so a bare "Address" fails, after its
                // mode word has been accepted.
                if (token.back() == L'U')
                    d.addressU = mode;
                else if (token.back() == L'V')
                    d.addressV = mode;
                else
                    Fail(path, L"Error: Unrecognised addressing axis. " + token);
            }
            else if (StartsWith(token, L"RoofSection"))
                d.roofSection = 1;
            else
                Fail(path, L"Error: Unexpected token " + token + L".");
        }

        const bool normal = !d.normalTexturePaths.empty();
        const bool specular = !d.specularTexturePaths.empty();
        if (normal && specular)
            Fail(path, L"Error SpecularTexture and NormalTexture specified seperately");
        // At most one of the three lists may be filled. CreateTextures relies on this when it
        // picks a single list for the normal samplers.
        if (!d.normalSpecularTexturePaths.empty() && (normal || specular))
            Fail(path, L"Error NormalSpecularTexture specified at the same time as SpecularTexture or NormalTexture");
        // Compared as exact strings, so the same file reached with other slashes or letter case
        // does not get the flag.
        for (const wchar_t* icon : {L"Art/Textures/Misc/mapc.mat", L"Art/Textures/Misc/map_areatransitionc.mat",
                                    L"Art/Textures/Misc/map_waypointc.mat", L"Art/Textures/Misc/map_questc.mat"})
            if (path == icon)
                d.minimapIconFlag = 1;
    }

    void ReadMaterialFile(const std::wstring& path, MaterialDefinition& d, RenderObject& object,
                          std::vector<std::unique_ptr<Renderer::DrawCallEffectList>>& effects)
    {
        // Defaults are set before parsing so that the file can override them: exponent 5 and the
        // opaque pass.
        object.specularExponent.value = 5.0f;
        object.variant = Renderer::kOpaque;
        std::unique_ptr<File::InputFileStream> stream;
        try
        {
            stream = std::make_unique<File::InputFileStream>(path, File::CurrentPack);
        }
        catch (const File::FileNotFound&)
        {
        }
        // A missing file leaves stream null, so it gets the same error as one that cannot be read.
        // Exceptions of other kinds pass through from the constructor.
        if (!stream || !stream->good())
            Fail(path, L"Error: Unexpected End of File or file \"" + path + L"\" wasn't found. Expected texture type tag.");
        ReadMaterial(*stream, path, d, object, effects);
    }

    Material::Material(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        // If reading throws, construction fails and the members filled so far are destroyed, so no
        // half-read material reaches a manager.
        ReadMaterialFile(Path(), definition, renderObject, effects);
        for (const auto& effect : effects)
            renderObject.effectLists.push_back(effect.get());
    }

    Material::~Material()
    {
        // Users should have let go; whatever still points here stops doing so, and a link left
        // pointing at this render object is cleared rather than left dangling.
        while (!renderObject.drawCallBindings.empty())
        {
            Renderer::GraphicsObjectProvider& binding = *renderObject.drawCallBindings.back();
            // This must take the binding off the list, since the loop runs until the list is
            // empty.
            renderObject.RemoveDrawCall(binding);
            // A link that by now points at another object is left alone.
            if (auto* link = dynamic_cast<Renderer::GraphicsObjectLink*>(&binding); link != nullptr && link->object == &renderObject)
                link->object = nullptr;
        }
        // These pointers do not own anything; they are dropped while the effects they point to
        // still exist.
        renderObject.effectLists.clear();
    }

    void CreateTextures(Material& material)
    {
        const MaterialDefinition& d = material.definition;
        RenderObject& object = material.renderObject;
        auto& manager = ManagerOf(material);
        // Everything is built in local lists from the stored paths, so this can run again after
        // ReleaseTextures, for a new device.
        std::vector<Renderer::TextureSamplerObject> colour, normal;
        for (const std::wstring& path : d.colourTexturePaths)
        {
            colour.push_back(MakeSampler(d, 1));
            colour.back().texture = ::Resource::Handle<::Resource::TextureResource>::Load(path, manager);
        }
        // Whichever list the file filled supplies the normal samplers; with none of them filled,
        // paths stays null and the sampler list ends up empty.
        const std::vector<std::wstring>* paths = nullptr;
        if (!d.normalSpecularTexturePaths.empty())
        {
            paths = &d.normalSpecularTexturePaths;
            object.normalMappingEnabled.value = true;
            object.glossMapEnabled.value = true;
        }
        else if (!d.specularTexturePaths.empty())
            paths = &d.specularTexturePaths;
        else if (!d.normalTexturePaths.empty())
        {
            paths = &d.normalTexturePaths;
            object.normalMappingEnabled.value = true;
            object.glossMapEnabled.value = false;
        }
        else
        {
            object.normalMappingEnabled.value = false;
            object.glossMapEnabled.value = false;
        }
        if (paths)
            for (const std::wstring& path : *paths)
            {
                normal.push_back(MakeSampler(d, 0));
                // The third texture of a plain normal list wraps along V whatever the file asked
                // for. The size is tested after the push, so 3 means the entry just added.
                if (paths == &d.normalTexturePaths && normal.size() == 3)
                    normal.back().sampler.addressV = 1;
                normal.back().texture = ::Resource::Handle<::Resource::TextureResource>::Load(path, manager);
            }
        // Swapped in only once every texture loaded, so a failure leaves the lists as they were.
        object.colourSamplers = std::move(colour);
        object.normalSamplers = std::move(normal);
    }

    void ReleaseTextures(Material& material)
    {
        // The sampler entries stay in place with their settings and only the texture handles are
        // let go; the next CreateTextures replaces the lists whole.
        for (auto& sampler : material.renderObject.colourSamplers)
            sampler.texture.Release();
        for (auto& sampler : material.renderObject.normalSamplers)
            sampler.texture.Release();
    }

    bool MaterialDeviceHandler(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice*)
    {
        // The cast holds because AddMaterial, which registers this handler, accepts nothing but
        // materials.
        auto& material = static_cast<Material&>(resource);
        switch (event)
        {
        case ::Resource::DeviceEvent::Create:
            CreateTextures(material);
            return true;
        // Nothing to do here: the material keeps its texture handles through a lost and reset
        // device, and only Destroy releases them.
        case ::Resource::DeviceEvent::Reset:
        case ::Resource::DeviceEvent::Lost:
            return true;
        case ::Resource::DeviceEvent::Destroy:
            ReleaseTextures(material);
            return true;
        default:
            return false;
        }
    }

    void AddMaterial(::Resource::DeviceResourceManager& manager, Material& material) { manager.Add(material, &MaterialDeviceHandler); }

    ::Resource::Handle<Material> GetMaterial(std::wstring_view path, ::Resource::Manager& base)
    {
        // Any other kind of manager is refused, since the device events that create and release
        // textures could not reach the material through it.
        auto* manager = dynamic_cast<::Resource::DeviceResourceManager*>(&base);
        if (!manager)
        {
            ::Resource::Exception error{std::wstring(path)};
            error << L"Materials are kept by the device-resource manager";
            throw error;
        }
        // A path already loaded is shared rather than read again. The temporary handle keeps a
        // reference while the type is checked and drops it on return or throw.
        if (::Resource::Resource* found = manager->Find(path))
        {
            ::Resource::Handle<::Resource::Resource> held(found);
            if (auto* material = dynamic_cast<Material*>(found))
                return ::Resource::Handle<Material>(material);
            ::Resource::Exception error{std::wstring(path)};
            error << L"Resource is already loaded as another type";
            throw error;
        }
        // A material whose effects name the material itself ("ChangeMat") would be read again
        // while it is being read, without end.
        static thread_local std::vector<std::wstring> reading;
        // If a.mat has an effect naming b.mat and b.mat one naming a.mat, the list holds both when
        // a.mat is asked for again, and that request throws. The manager's Find cannot catch this,
        // as a material is added only after it has been read completely. Each thread has its own
        // list.
        if (std::find(reading.begin(), reading.end(), path) != reading.end())
        {
            ::Resource::Exception error{std::wstring(path)};
            error << L"Error: material refers to itself through its effects";
            throw error;
        }
        reading.emplace_back(path);
        std::unique_ptr<Material> created;
        try
        {
            created = std::make_unique<Material>(std::wstring(path), *manager);
        }
        catch (...)
        {
            // The path must come off on failure as well, or a later attempt to load it would be
            // reported as a reference to itself.
            reading.pop_back();
            throw;
        }
        reading.pop_back();
        // Registered while the unique pointer still owns the material, so it is freed if Add
        // throws. Ownership is given up only in the return.
        AddMaterial(*manager, *created);
        return ::Resource::Handle<Material>(created.release());
    }
}

namespace Renderer
{
    namespace
    {
        GraphicsObjectLink& LinkOf(const EffectParameter& parameter, DrawCallEffectList& effect)
        {
            // Needs a parameter whose binding is a GraphicsObjectLink, because the cast is not
            // checked.
            return static_cast<GraphicsObjectLink&>(parameter.GetBinding(effect));
        }

        RenderObject* AttachedObject(GraphicsObjectLink& link)
        {
            // The link stores its object as const, but detaching changes the object's list of draw
            // calls. SetMaterial attaches only a material's own render object, which is not const.
            return const_cast<RenderObject*>(static_cast<const RenderObject*>(link.object));
        }
    }

    void MaterialEffectParameter::SetMaterial(DrawCallEffectList& effect, ::Resource::Handle<Materials::Material> material) const
    {
        GraphicsObjectLink& link = LinkOf(*this, effect);
        // Detached first, because replacing the handle below may drop the last reference to the
        // old material and destroy its render object with it.
        if (RenderObject* current = AttachedObject(link))
            current->RemoveDrawCall(link);
        link.object = nullptr;
        m_material(effect) = std::move(material);
        // An empty handle leaves the link pointing at nothing. Otherwise the link is set on both
        // sides, which lets the material's destructor find it and clear it.
        if (auto& held = m_material(effect))
        {
            link.object = &held->renderObject;
            held->renderObject.AddDrawCall(link);
        }
    }

    void MaterialEffectParameter::Read(DrawCallEffectList& effect, std::istream& in) const
    {
        // The extraction skips spaces before the opening quote, so the one that Write leaves after
        // a value does no harm.
        char quote = 0;
        if (!(in >> quote) || quote != '\'')
            throw std::runtime_error("Expected single quote at start of material name string.");
        std::string name;
        std::getline(in, name, '\'');
        // Reaching the end of the stream means the closing quote was missing, even if some text
        // was read.
        if (in.fail() || in.eof())
            throw std::runtime_error("Unable to get material name string.");
        // An empty name is valid: it is what Write produces for no material, and it leaves the
        // effect's current material untouched.
        if (name.empty())
            return;
        SetMaterial(effect, Materials::GetMaterial(Utility::ToWideStringReplacingInvalid(name), ::Resource::GetDeviceResourceManager()));
    }

    void MaterialEffectParameter::Write(DrawCallEffectList& effect, std::ostream& out) const
    {
        // Writes the quoted form that Read takes back. The trailing space separates it from the
        // next parameter.
        out << '\'';
        if (const auto& held = m_material(effect))
            out << Utility::ToNarrowString(held->Path());
        out << "' ";
    }

    void MaterialEffectParameter::AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const
    {
        const auto& held = m_material(effect);
        // Takes two control ids, the label's and the button's. OnEditorEvent counts on this order
        // when it tests firstId + 1 and sets the text of firstId.
        dialog.AddStatic(nextId, held ? held->Path() : std::wstring(L"<no texture>"), x + 10, y, 150, 20);
        dialog.AddButton(nextId + 1, L"...", x + 170, y, 20, 20);
        y += 25;
        nextId += 2;
    }

    bool MaterialEffectParameter::OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const
    {
        // True is returned only when the material was changed; other events, other controls and a
        // dialog that gave no path return false.
        if (event != kEditorEventButtonClicked || controlId != firstId + 1)
            return false;
        const std::wstring path = Utility::PickFileUnderWorkingDirectory(L"Material (*.mat)", L"*.mat");
        if (path.empty())
            return false;
        // Loaded before anything changes: a bad file leaves the effect as it was.
        auto material = Materials::GetMaterial(path, ::Resource::GetDeviceResourceManager());
        // Replaces the old link and handle together, and the label follows only once that is done.
        SetMaterial(effect, std::move(material));
        dialog.SetStaticText(firstId, path);
        return true;
    }
}
